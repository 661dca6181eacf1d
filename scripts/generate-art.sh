#!/usr/bin/env bash
# Redraws the plug-ins' pictures into resources/ (see tools/artgen).
# Builds only the art generator, in its own build folder, then runs it.
# Pass a folder name to also write 845 x 540 previews of both editors there.
set -euo pipefail
cd "$(dirname "$0")/.."

# The captions are set in Bebas Neue and Roboto Condensed.
fonts=(fonts-bebas-neue fonts-roboto-unhinted)
missing=()
for p in "${fonts[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-art -DCMAKE_BUILD_TYPE=Release \
    -DSORVANTIS_BUILD_TESTS=OFF -DSORVANTIS_BUILD_BENCHMARKS=OFF
cmake --build build-art --target SorvantisArtGen --parallel 6

tool=$(find build-art -type f -name SorvantisArtGen -perm -u+x | head -n 1)
"$tool" resources ${1:+"$1"}
