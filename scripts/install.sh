#!/usr/bin/env bash
# Builds the plug-ins in Release and installs the VST3 bundles into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release \
      -DSORVANTIS_BUILD_TESTS=OFF -DSORVANTIS_BUILD_BENCHMARKS=OFF
cmake --build build-release --parallel "$(nproc)"

mkdir -p "$HOME/.vst3"
for bundle in build-release/plugins/*_artefacts/Release/VST3/*.vst3; do
    rm -rf "$HOME/.vst3/$(basename "$bundle")"
    cp -R "$bundle" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/$(basename "$bundle")"
done
