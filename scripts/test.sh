#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers, and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="$ROOT/build/test"
ensure_writable "$BUILD"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=ON
cmake --build "$BUILD" -j"$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS"
