#!/usr/bin/env bash
# Builds everything (plug-ins, tests, benchmarks) and runs the whole test suite.
# Editor tests need a display, so the suite runs under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

cd build
xvfb-run -a --server-args="-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 300
