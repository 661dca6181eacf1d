#!/usr/bin/env bash
# Builds everything (plug-ins, tests, benchmarks) and runs the whole test suite;
# then builds the whole tree once more with the sanitizers and runs its test
# suite, which also gives every fuzz target a bounded run on its corpus.
# Editor tests need a display, so the suites run under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

(cd build && xvfb-run -a --server-args="-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

bash scripts/build-sanitized.sh

# Reports name file and line; leaks and undefined behaviour fail the test.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

(cd build-sanitize && xvfb-run -a --server-args="-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 300)
