#!/usr/bin/env bash
# Configures and builds the program with a multi-config generator (Ninja
# Multi-Config), Debug and Release in one tree, as IDEs and some packagers do:
# every generated file must be found per configuration. check_install.sh then
# packages the Release configuration of the same tree. The tree is reused,
# and the check skipped when nothing changed since its last pass.
# Usage: check_multi_config.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

SOURCE=$1
BUILD=$2
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../support/unchanged_since_pass.sh"
STAMP=$BUILD/multi-config-checks-passed
DIGEST=$(inputs_digest "$SOURCE" "${BASH_SOURCE[0]}" -- ninja)
skip_if_unchanged "$STAMP" "$DIGEST"
JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT

# A tree made by another generator cannot be reused: start afresh then.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja Multi-Config' "$BUILD/CMakeCache.txt"; then
    rm -rf "$BUILD"
fi
cmake -G "Ninja Multi-Config" -S "$SOURCE" -B "$BUILD" -DMORVANE_SANITIZE=OFF -DMORVANE_TESTS=OFF \
      -DMORVANE_BENCH=OFF >"$LOG" 2>&1 \
    || { cat "$LOG" >&2; echo "FAIL: cmake -G \"Ninja Multi-Config\" did not configure" >&2; exit 1; }
for config in Debug Release; do
    cmake --build "$BUILD" --config "$config" -j"$JOBS" >"$LOG" 2>&1 \
        || { cat "$LOG" >&2; echo "FAIL: the $config configuration did not build with Ninja Multi-Config" >&2; exit 1; }
    [ -x "$BUILD/$config/morvane-rom-hacker" ] || { echo "FAIL: no $config/morvane-rom-hacker" >&2; exit 1; }
done
record_pass "$STAMP" "$DIGEST"
echo "Ninja Multi-Config: Debug and Release built"
