#!/usr/bin/env bash
# The one rule by which every heavy check (package, multi-config, clang/libc++,
# Windows, desktops) skips itself when nothing that decides its result changed
# since its last pass. Sourced by the shell checks, run by the others:
#
#   inputs_digest SOURCE_DIR|--no-sources FILE... [-- TOOL...]
#       prints a digest of what the check is built from:
#       - the program's sources under SOURCE_DIR (all but tests/ and bench/,
#         which those trees do not build, .git, and any build folder: one
#         holding CMakeCache.txt, or named build, build-*, *-build or
#         cmake-build-*; symbolic links by their targets). --no-sources where
#         the check runs programs already built: their bytes, among the FILEs,
#         stand for the sources, Qt and the toolchain;
#       - the given files (the check itself, any tests it builds, the
#         programs it runs) and this file;
#       - the compilers and flags taken from the environment;
#       - each TOOL it runs (where PATH finds it, which file that is, and what
#         its --version says; cmake, ctest and the C and C++ compilers are
#         always in);
#       - the installed packages.
#   skip_if_unchanged STAMP DIGEST
#       exits 77, which CTest reports as skipped, if STAMP holds DIGEST
#   record_pass STAMP DIGEST
#       called last, once every check passed
#
# Run as a program, the same three:
#   bash unchanged_since_pass.sh digest SOURCE_DIR|--no-sources FILE... [-- TOOL...]
#   bash unchanged_since_pass.sh check STAMP DIGEST     (exit 77: skip)
#   bash unchanged_since_pass.sh record STAMP DIGEST
#
# MORVANE_RECHECK=1 in the environment runs the checks anyway.

SKIPPED_WHEN_UNCHANGED=77
UNCHANGED_SINCE_PASS=$(readlink -f "${BASH_SOURCE[0]}")

# One line per tool: the name, where PATH finds it, the real file behind it
# with its size and time, and the first line of what it says about its version.
describe_tool() {
    local tool=$1 found real
    if ! found=$(command -v "$tool"); then
        echo "$tool: not found"
        return
    fi
    real=$(readlink -f "$found")
    echo "$tool: $found -> $real $(stat -Lc '%s %Y' "$real" 2>/dev/null)" \
         "$(timeout 20 "$found" --version </dev/null 2>&1 | head -n1)"
}

# The program's source files under the current folder, NUL-separated, sorted.
# A build folder is passed over whatever its name, so that a tree configured
# inside the sources neither slows every digest nor changes it on each build.
source_files() {
    find . -mindepth 1 \( -path ./.git -o -path ./tests -o -path ./bench \) -prune \
        -o -type d \( -name build -o -name 'build-*' -o -name '*-build' -o -name 'cmake-build-*' \
                      -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \
        -o \( -type f -o -type l \) -print0 | LC_ALL=C sort -z
}

inputs_digest() {
    local source=$1 files=() tools=(cmake ctest "${CC:-cc}" "${CXX:-c++}")
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    tools+=("$@")
    {
        if [ "$source" != --no-sources ]; then
            (cd "$source" && source_files | while IFS= read -r -d '' file; do
                 if [ -L "$file" ]; then echo "link $file -> $(readlink "$file")"; else sha256sum "$file"; fi
             done)
        fi
        sha256sum "${files[@]}" "$UNCHANGED_SINCE_PASS"
        local variable
        for variable in CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_TOOLCHAIN_FILE; do
            echo "$variable=${!variable-(unset)}"
        done
        local tool
        for tool in "${tools[@]}"; do describe_tool "$tool"; done
        # Another compiler, Qt, Wine, lintian or AppStream may judge the same sources differently.
        if command -v dpkg-query >/dev/null; then
            dpkg-query -W -f='${Package} ${Version}\n'
        fi
    } | sha256sum | cut -d' ' -f1
}

skip_if_unchanged() {
    local stamp=$1 digest=$2
    if [ "${MORVANE_RECHECK:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ]; then
        echo "SKIPPED: nothing this check is built from changed since its last pass (sources or the programs"
        echo "it runs, the check's own scripts, compilers and flags, tool versions, installed packages)."
        echo "To check again anyway: MORVANE_RECHECK=1, or remove $stamp"
        exit "$SKIPPED_WHEN_UNCHANGED"
    fi
    rm -f "$stamp"
}

record_pass() {
    echo "$2" >"$1"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    command=${1:-}
    shift || true
    case $command in
        digest) inputs_digest "$@" ;;
        check) skip_if_unchanged "$@" ;;
        record) record_pass "$@" ;;
        *) echo "usage: $0 digest SOURCE_DIR|--no-sources FILE... [-- TOOL...] | check STAMP DIGEST | record STAMP DIGEST" >&2
           exit 2 ;;
    esac
fi
