#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Scripts that need more name the extra packages as arguments.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source libcurl4-gnutls-dev
    libxsimd-dev  # the band kernels' SIMD layer (header-only)
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    fonts-roboto-unhinted  # the editor's stand-in where the Windows display face is missing
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
