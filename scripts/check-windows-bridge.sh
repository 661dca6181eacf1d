#!/usr/bin/env bash
# Compiles the bridge for Windows with MinGW-w64 and links it into a small
# program, so that a mistake in its _WIN32 code path fails CI here. Compile
# and link only: nothing is run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh g++-mingw-w64-x86-64-posix

# The POSIX threads flavour, whose C++ library has std::mutex.
compiler=x86_64-w64-mingw32-g++-posix
out=build-windows-bridge
# The warning set of the project's own sources (cmake/SorvantisPlugin.cmake).
flags=(-std=c++17 -O2 -I . -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused
       -Woverloaded-virtual -Wno-missing-field-initializers -Werror)

rm -rf "$out"
mkdir -p "$out"

for source in bridge/PVBridge.cpp bridge/SharedSection.cpp tests/windows/BridgeLinkCheck.cpp; do
    object="$out/$(basename "${source%.cpp}").o"
    "$compiler" "${flags[@]}" -c "$source" -o "$object"
done

"$compiler" -static -o "$out/BridgeLinkCheck.exe" "$out"/*.o
echo "The bridge compiles and links for Windows: $out/BridgeLinkCheck.exe"
