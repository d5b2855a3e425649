#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with MinGW-w64 and runs the
# test program once, under Wine, in a Wine prefix of its own.
#
# usage: run_under_wine.sh SOURCE_ROOT BUILD_DIR WINE GOOGLETEST_SOURCE_DIR
#
# BUILD_DIR keeps the cross-built tree (built incrementally on each run), the
# Wine prefix, and the digest of what last passed: when the rebuilt test
# program, this script, Wine and the installed packages are the same as then,
# Wine is not started again and the check reports itself skipped.
set -euo pipefail
root=$1 build=$2 wine=$3 googletest=$4
source "$root/tests/support/unchanged_since_pass.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)  # Wine takes only an absolute prefix
tree=$build/tree
prefix=$build/wineprefix
stamp=$build/last-pass

if [ ! -f "$tree/CMakeCache.txt" ]; then
    options=()
    # Ninja finds that nothing changed faster than make does.
    if command -v ninja >/dev/null; then options+=(-G Ninja); fi
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root/tests/windows" -B "$tree" -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DGOOGLETEST_SOURCE_DIR="$googletest" \
          "${options[@]}"
fi
cmake --build "$tree" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

program=$tree/core_tests.exe
# The program's bytes stand for everything it is built from (it carries no
# time stamp); the rest is what runs it.
digest=$(inputs_digest --no-sources "$program" "${BASH_SOURCE[0]}" -- "$wine")
skip_if_unchanged "$stamp" "$digest"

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
record_pass "$stamp" "$digest"
