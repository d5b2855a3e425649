#!/usr/bin/env bash
# Builds everything with clang and libc++ (the standard library of macOS and
# FreeBSD) in a tree of its own and runs the core and window tests there:
# code that only builds with GCC or libstdc++, or a std type handed to Debian's
# Qt (built on libstdc++, so such a call does not link), fails here.
# The tree is reused, so later runs build only what changed; when nothing that
# goes into the build changed since the last pass, the run stops at once
# (MORVANE_RECHECK=1 in the environment builds and runs anyway).
# Usage: check_clang_libcxx.sh SOURCE_DIR BUILD_DIR GOOGLETEST_SOURCE_DIR
set -euo pipefail

SOURCE=$1
BUILD=$2
GOOGLETEST=$3
JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
STAMP=$BUILD/last-pass
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v clang++ >/dev/null || fail "clang++ not found (Debian: apt install clang libc++-dev libc++abi-dev)"

# What goes into the build: the sources, the tests too, the compilers and
# the installed packages (libc++, Qt).
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../support/unchanged_since_pass.sh"
mapfile -d '' TEST_FILES < <(find "$SOURCE/tests" -type f -print0 | LC_ALL=C sort -z)
DIGEST=$(inputs_digest "$SOURCE" "${TEST_FILES[@]}" -- clang++ ninja)
skip_if_unchanged "$STAMP" "$DIGEST"

printf '#include <version>\nint main() {}\n' | clang++ -x c++ -std=c++20 -stdlib=libc++ - -o /dev/null 2>"$LOG" \
    || { cat "$LOG" >&2; fail "clang++ -stdlib=libc++ builds no program (Debian: apt install libc++-dev libc++abi-dev)"; }

# Ninja when there is one. A tree made with another generator or compiler
# cannot be reused: it is made afresh.
GENERATOR="Unix Makefiles"
command -v ninja >/dev/null && GENERATOR=Ninja
if [ -f "$BUILD/CMakeCache.txt" ] && { ! grep -qx "CMAKE_GENERATOR:INTERNAL=$GENERATOR" "$BUILD/CMakeCache.txt" \
                                      || ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang++' "$BUILD/CMakeCache.txt"; }; then
    rm -rf "$BUILD"
fi
CXX=clang++ cmake -G "$GENERATOR" -S "$SOURCE" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=OFF -DMORVANE_BENCH=OFF \
      -DGOOGLETEST_SOURCE_DIR="$GOOGLETEST" \
      >"$LOG" 2>&1 || { cat "$LOG" >&2; fail "cmake with clang and libc++ did not configure"; }
cmake --build "$BUILD" -j"$JOBS" >"$LOG" 2>&1 || { cat "$LOG" >&2; fail "the build with clang and libc++ failed"; }
warnings=$(grep -c 'warning:' "$LOG" || true)
grep -A3 'warning:' "$LOG" || true

# The program really uses libc++ (a flag lost on the way would give libstdc++).
if command -v ldd >/dev/null; then
    libraries=$(ldd "$BUILD/morvane-rom-hacker")
    grep -q 'libc++\.so' <<<"$libraries" || fail "the program is not linked with libc++"
fi

ran="core and window tests"
for label in core window; do
    ctest --test-dir "$BUILD" -L "$label" -j"$JOBS" --output-on-failure >"$LOG" 2>&1 \
        || { cat "$LOG" >&2; fail "the $label tests fail with clang and libc++"; }
    if [ "$label" = window ] && grep -q 'Disabled' "$LOG"; then
        echo "window tests left out: this Qt's QtTest takes std::chrono types and Qt is not built on libc++"
        ran="core tests"
        continue
    fi
    grep -E '^[0-9]+% tests passed' "$LOG" || fail "no $label test ran"
done

record_pass "$STAMP" "$DIGEST"
echo "clang and libc++: built ($warnings warnings in what was compiled this time), $ran passed"
