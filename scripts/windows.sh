#!/usr/bin/env bash
# Builds the program for 64-bit Windows, here on Debian, and what a Windows
# user downloads, into build/windows:
#   morvane-rom-hacker.exe                       the program, one file, no DLLs beside it
#   morvane-rom-hacker-VERSION-windows-x64.zip   the portable .zip
#   morvane-rom-hacker-VERSION-windows-x64-setup.exe  the installer
#   morvane-rom-hacker-VERSION-qt-source.tar     the source of the Qt inside, owed with them
# The first run builds a static Qt for Windows from Debian's qt6-base source
# (scripts/windows-qt.sh, 20 to 30 minutes on two cores, kept in a cache);
# later runs take seconds when nothing changed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake ninja-build qt6-base-dev dpkg-dev python3 nsis \
                g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
qt=$(bash "$ROOT/scripts/windows-qt.sh")
toolchain=$qt/lib/cmake/Qt6/qt.toolchain.cmake

BUILD="$ROOT/build/windows"
ensure_writable "$BUILD"
# A tree made against another Qt (a rebuilt one lands in another folder) is made anew.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qE "^CMAKE_TOOLCHAIN_FILE:[A-Z]+=$toolchain\$" "$BUILD/CMakeCache.txt"; then
    rm -rf "$BUILD"
fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    # Qt's toolchain file loads the one Qt was built with, which the Qt build
    # does not keep; the project's own is the same.
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$BUILD" -j"$JOBS" --target windows-packages
echo "Built for Windows, in $BUILD:"
ls -l "$BUILD"/morvane-rom-hacker.exe "$BUILD"/morvane-rom-hacker-*-windows-x64* "$BUILD"/morvane-rom-hacker-*-qt-source.tar
