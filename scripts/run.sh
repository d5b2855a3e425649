#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the window.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=OFF
cmake --build "$BUILD" -j"$JOBS"
exec "$BUILD/morvane-rom-hacker"
