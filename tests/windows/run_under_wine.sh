#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with MinGW-w64 and runs the
# test program once, under Wine, in a Wine prefix of its own.
#
# usage: run_under_wine.sh SOURCE_ROOT BUILD_DIR WINE
#
# BUILD_DIR keeps the cross-built tree (built incrementally on each run), the
# Wine prefix, and the checksum of the test program that last passed: when
# the build leaves that program unchanged, Wine is not started again.
set -euo pipefail
root=$1 build=$2 wine=$3
mkdir -p "$build"
build=$(cd "$build" && pwd)  # Wine takes only an absolute prefix
tree=$build/tree
prefix=$build/wineprefix
passed=$build/passed.sha256

if [ ! -f "$tree/CMakeCache.txt" ]; then
    options=()
    # Ninja finds that nothing changed faster than make does.
    if command -v ninja >/dev/null; then options+=(-G Ninja); fi
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root/tests/windows" -B "$tree" -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${options[@]}"
fi
cmake --build "$tree" -j2

program=$tree/core_tests.exe
checksum=$(sha256sum <"$program")
if [ -f "$passed" ] && [ "$(cat "$passed")" = "$checksum" ]; then
    echo "core_tests.exe is the one that last passed under Wine: not run again"
    exit 0
fi

# No debug output, no display, and no offer to install Wine's .NET or HTML engines.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files in the encoding of the Unix locale: under the C locale of a
# fresh minimal system (no LANG) a file name outside ASCII cannot be created.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
    echo "Making the Wine prefix $prefix"
    "$wine" wineboot --init
fi
"$wine" "$program"
echo "$checksum" >"$passed"
