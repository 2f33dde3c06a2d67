#!/usr/bin/env bash
# Build check for the Windows side, which cannot run here: cross-compiles the
# setup tool with mingw-w64 (GUI subsystem, static runtime), and the driver
# core freestanding, without exceptions or RTTI, for the Windows target.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null || { echo "setup-windows-build: $CXX missing (make deps)"; exit 1; }

out="$BUILD_DIR/windows-check"
mkdir -p "$out/driver"
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -I.)

"$CXX" "${flags[@]}" -mwindows -static -o "$out/ZuvioDriverSetup.exe" \
  setup/setup_tool.cpp setup/hardware_id.cpp setup/windows/windows_setup_platform.cpp setup/windows/main_windows.cpp \
  -lsetupapi -lole32 -luuid

for src in driver/*.cpp; do
  "$CXX" "${flags[@]}" -ffreestanding -fno-exceptions -fno-rtti -c "$src" \
    -o "$out/driver/$(basename "${src%.cpp}").o"
done
echo "setup-windows-build: ZuvioDriverSetup.exe and the driver core built for Windows"
