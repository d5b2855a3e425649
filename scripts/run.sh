#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the window.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j"$JOBS"
if [ ! -x "$BUILD/morvane-rom-hacker" ]; then
    echo "The window is not built yet: only the patch core exists so far." >&2
    exit 1
fi
exec "$BUILD/morvane-rom-hacker"
