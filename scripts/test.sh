#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers, and runs the tests that
# prove the program on this system: the core, the window (offscreen and on
# Wayland), the emulator and the end-to-end tests.
#   --all  also the release and cross-platform checks (the Debian package,
#          the multi-config build, clang and libc++, Windows under Wine, the
#          program under GNOME's and KDE's compositors, the arm64 and armhf
#          builds under qemu-user and their packages, the release's Debian
#          packages on Debian 12 and 13), and
#          installs what they need only then. CI runs this.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ALL=OFF
for argument in "$@"; do
    case $argument in
        --all) ALL=ON ;;
        *) echo "usage: $0 [--all]" >&2; exit 2 ;;
    esac
done

BUILD="$ROOT/build/test"
ensure_writable "$BUILD"
packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
[ "$ALL" = OFF ] || packages+=("${HEAVY_PACKAGES[@]}")
ensure_packages "${packages[@]}"
# The Windows checks link against a static Qt for Windows, built once from
# Debian 13's qt6-base source in a Debian 13 root (scripts/windows-qt.sh) and
# kept in a cache outside the tree; here, before the tests, so that no test's
# time limit has to allow for it. It prints where that Qt is.
windows_qt=""
if [ "$ALL" = ON ]; then
    windows_qt=$(bash "$ROOT/scripts/windows-qt.sh")
fi
# The options are cached in the tree: each is set on every run, so a run
# without --all after one with it leaves the heavy checks out again.
options=(-DCMAKE_BUILD_TYPE=Debug -DMORVANE_TESTS=ON -DMORVANE_SANITIZE=ON
         -DMORVANE_TEST_PACKAGE=$ALL -DMORVANE_TEST_LIBCXX=$ALL -DMORVANE_TEST_WINDOWS=$ALL
         -DMORVANE_TEST_DESKTOPS=$ALL -DMORVANE_TEST_ARM=$ALL -DMORVANE_TEST_RELEASE=$ALL
         -DMORVANE_WINDOWS_QT="$windows_qt")
# Configuring looks for every test's tools afresh. With the same options, the
# same cache (no option changed by hand since), the same compilers and flags,
# the same folders in PATH holding the same files, and the same installed
# packages as at the last configure, it would find what it found then, so it
# is left out; the build configures again by itself when a CMake file changed.
configure_inputs() {
    local dir dirs
    printf '%s\n' "${options[@]}"
    cat "$BUILD/CMakeCache.txt" 2>/dev/null || true
    env | grep -E '^(CC|CXX|CFLAGS|CXXFLAGS|CPPFLAGS|LDFLAGS|PKG_CONFIG_PATH|CMAKE_[A-Z_]*)=' | LC_ALL=C sort || true
    IFS=: read -ra dirs <<<"$PATH:/usr/libexec"
    for dir in "${dirs[@]}"; do
        stat -c '%n %Y' "$dir" 2>/dev/null || echo "$dir"  # a file added or removed changes its time
    done
    if command -v dpkg-query >/dev/null; then
        dpkg-query -W -f='${Package} ${Version}\n'
    fi
}
# A new tree is made with Ninja where there is one: a build with nothing to
# do then ends at once, where make walks every target. A tree keeps the
# generator it was made with (remove it to make it anew).
generator=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
if [ "$(cat "$BUILD/configured-with" 2>/dev/null)" != "$(configure_inputs | sha256sum)" ]; then
    rm -f "$BUILD/configured-with"
    cmake -S "$ROOT" -B "$BUILD" "${generator[@]}" "${options[@]}"
    configure_inputs | sha256sum >"$BUILD/configured-with"
fi
cmake --build "$BUILD" -j"$JOBS"
# The checks that build trees of their own take the same number of jobs.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}
status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" || status=$?
# Last, what did not run and why, where a reader of the log sees it: with
# --all, a test left out for a missing tool has failed the run
# (every_check_asked_for_runs); one left out by design on this system has not.
if [ -s "$BUILD/tests-left-out.txt" ]; then
    echo
    echo "Tests left out of this run:"
    sed 's/^/  /' "$BUILD/tests-left-out.txt"
fi
exit "$status"
