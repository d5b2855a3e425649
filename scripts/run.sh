#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the window.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="$ROOT/build/release"
ensure_writable "$BUILD"
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=OFF
cmake --build "$BUILD" -j"$JOBS"
exec "$BUILD/morvane-rom-hacker"
