#!/usr/bin/env bash
# Builds the program in a Debian release's desktops root against that
# release's Qt, as the test build here is built (Debug, with the sanitizers),
# so that the closing check runs it there with the root as its whole system.
# Makes the root first where it is not made yet (scripts/debian-root.sh).
#
#   build_in_root.sh SUITE SOURCE_DIR BUILD_DIR
set -euo pipefail
suite=$1 source=$2 build=$3
bash "$source/scripts/debian-root.sh" "$suite-desktops" path >/dev/null
bash "$source/scripts/debian-root.sh" "$suite-desktops" run -- sh -c '
    set -e
    [ -f "$2/CMakeCache.txt" ] || cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON
    cmake --build "$2" --target morvane-rom-hacker' sh "$source" "$build"
