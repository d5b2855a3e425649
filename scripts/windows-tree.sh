#!/usr/bin/env bash
# Configures and builds the one Windows tree: the program, its downloads and
# its core and window tests, cross-built for 64-bit Windows in the Debian 13
# root (scripts/debian-root.sh) against the static Qt for Windows at
# QT_PREFIX (scripts/windows-qt.sh builds it), which the root shows at
# /opt/qt-windows. The one place where that tree is configured:
# scripts/windows.sh builds the downloads with it, and the windows checks
# (tests/windows/) the tests and the downloads.
#
# usage: windows-tree.sh TREE QT_PREFIX TARGET...
#
# TREE is configured once and built incrementally, always in the root (its
# CMake cache names the root's compilers); a tree made against another Qt (a
# rebuilt one lands in another prefix) is made anew. The build takes
# CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores if unset).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=$1 qt=$2
shift 2

if [ ! -f "$qt/.complete" ]; then
    echo "No Qt for Windows at $qt: scripts/windows-qt.sh builds it." >&2
    exit 1
fi
if [ -f "$tree/CMakeCache.txt" ] && [ "$(cat "$tree/qt-prefix.txt" 2>/dev/null)" != "$qt" ]; then
    rm -rf "$tree"
fi
mkdir -p "$tree"
in_root=(bash "$root/scripts/debian-root.sh" trixie run --bind "$tree" --qt "$qt" --)
if [ ! -f "$tree/CMakeCache.txt" ]; then
    # Qt's toolchain file loads the one Qt was built with, which the Qt build
    # does not keep; the project's own is the same. GoogleTest is built from
    # the root's sources for the core's tests.
    "${in_root[@]}" cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE=/opt/qt-windows/lib/cmake/Qt6/qt.toolchain.cmake \
          -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
          -DMORVANE_TESTS=ON -DGOOGLETEST_SOURCE_DIR=/usr/src/googletest
    echo "$qt" > "$tree/qt-prefix.txt"
fi
"${in_root[@]}" cmake --build "$tree" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "$@"
