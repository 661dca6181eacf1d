#!/usr/bin/env bash
# Builds the whole tree once more, with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-sanitize/: the plug-ins, the tests and
# the fuzz targets (see cmake/Sanitizers.cmake). test.sh runs its test suite
# after the normal one; fuzz.sh runs its fuzz targets.
# The JUCE modules compile unoptimised, which makes their instrumented
# compile several times shorter; our own files get -O1 (cmake/Sanitizers.cmake),
# so that the engine runs at a useful speed. Line tables give the reports
# file and line without full debug information. No benchmarks: timings under
# the sanitizers mean nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its runtimes for the sanitizers and the fuzz targets, and
# llvm-symbolizer for their reports.
bash scripts/deps.sh clang libclang-rt-14-dev libfuzzer-14-dev llvm-14

CC=clang CXX=clang++ cmake -S . -B build-sanitize \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only -DNDEBUG" \
    -DSORVANTIS_SANITIZE=ON \
    -DSORVANTIS_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize --parallel "$(nproc)"
