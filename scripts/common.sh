# Shared by run.sh and test.sh: where things are and which packages they need.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What building and running the program needs. The window's font is inside
# the program.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev)
# What the tests of `scripts/test.sh` need on top: GoogleTest; strace and
# Python for the trace of Open and Save; the sources of the German locale the
# window tests also run under; fonts with Greek, Cyrillic and Chinese letters,
# which the window tests see file names in those scripts drawn in through
# Qt's fallback; Weston and Qt's Wayland platform for the window tests on
# Wayland; the mGBA emulator core that plays saved images; for the end-to-end
# test a private X server, input synthesis, a session bus with the
# accessibility bus, and screenshots.
TEST_PACKAGES=(libgtest-dev strace python3 locales fonts-dejavu-core fonts-wqy-microhei
               weston qt6-wayland libmgba-dev
               xvfb xdotool imagemagick dbus at-spi2-core python3-pyatspi)
# What `scripts/test.sh --all` needs on top, for the release and cross-platform
# checks: building the Debian package (dpkg-shlibdeps from dpkg-dev, and file)
# and the tools that check the desktop entry, the AppStream metadata, the
# manual page and the package; Ninja for the multi-config build; clang and its
# standard library libc++ with GoogleTest's sources; for the Windows build
# and its tests bubblewrap, which runs them in a Debian 13 root that mmdebstrap
# makes (the compilers, Qt's host tools, NSIS and Wine are the root's); GNOME's
# and KDE's compositors, which the program is closed under as a Wayland
# client, and gdb, which shows where a process that did not end waits; for
# the ARM builds the cross compilers, mmdebstrap, which makes
# their sysroots of Debian's packages, and qemu-user, which runs their programs.
HEAVY_PACKAGES=(dpkg-dev file desktop-file-utils appstream man-db lintian ninja-build
                clang libc++-dev libc++abi-dev googletest
                bubblewrap
                mutter kwin-wayland gdb
                mmdebstrap qemu-user-static g++-aarch64-linux-gnu g++-arm-linux-gnueabihf)

# Installs those of the given Debian packages that are missing, and only those,
# so that a second run on a prepared machine goes straight to the build.
# Without root it uses sudo; with neither, it stops and says what to install.
# Where there is no dpkg or apt-get, it says so and leaves it to CMake to name
# what is missing.
ensure_packages() {
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "No dpkg/apt-get here: installing nothing; CMake names what is missing (docs/building.md, \"Without apt\")."
        return 0
    fi
    # One dpkg-query for all of them (it fails on a package it does not know):
    # a rerun spends no time here.
    local missing=() package installed
    installed=" $(dpkg-query -W -f='${Package}:${Status}\n' "$@" 2>/dev/null \
                  | sed -n 's/:install ok installed$//p' | tr '\n' ' ' || true)"
    for package in "$@"; do
        [[ $installed == *" $package "* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            cat >&2 <<EOF
These Debian packages are missing: ${missing[*]}
Installing them needs root, and this system has no sudo. Either install them
as root, then run this script again:
    su -c 'apt-get update && apt-get install ${missing[*]}'
or install sudo once (as root: apt-get install sudo && adduser $(id -un) sudo,
then log in again), and this script installs what is missing by itself.
EOF
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    local log
    log=$(mktemp)
    if ! "${sudo[@]}" apt-get update \
        || ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
                 -o APT::Status-Fd=1 "${missing[@]}" 2>&1 | tee "$log" | apt_progress; then
        cat >&2 <<EOF
Could not install: ${missing[*]}
(apt-get's whole output is in $log)
Install them as root (apt-get install ${missing[*]}), then run this script again.
EOF
        exit 1
    fi
    rm -f "$log"
}

# Reads apt-get's output with its status lines (APT::Status-Fd) and prints only
# its summary, its errors and warnings, and a line at every tenth of the download
# and of the installation, so that a first install of several hundred packages
# shows how far it is.
apt_progress() {
    awk '
        function step(phase, percent, what,    tenth) {
            tenth = int(percent / 10)
            if (tenth > shown[phase]) {
                shown[phase] = tenth
                printf "  %s %3d%%  %s\n", phase, tenth * 10, what
                fflush()
            }
        }
        /^dlstatus:/ { split($0, f, ":"); step("downloading", f[3], f[4]); next }
        /^pmstatus:/ { if (match($0, /:[0-9]+(\.[0-9]+)?:/))
                           step("installing", substr($0, RSTART + 1, RLENGTH - 2), substr($0, RSTART + RLENGTH))
                       next }
        /newly installed|^Need to get|^After this operation|^(E|W|Err):/ { print; fflush() }'
}

# Stops, naming the path and the fix, when the build folder DIR or anything in
# it cannot be written: typically one that an earlier run as root made.
ensure_writable() {
    local dir=$1 existing=$1 blocked="" fix
    while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
    if [ ! -w "$existing" ]; then
        blocked=$existing
    elif [ "$existing" = "$dir" ]; then
        blocked=$(find "$dir" ! -writable -print -quit 2>/dev/null) || true
    fi
    [ -n "$blocked" ] || return 0
    fix=$dir
    [ "$existing" = "$dir" ] || fix=$existing
    case $fix in "$ROOT"/build/*) fix=$ROOT/build ;; esac  # one fix for every build tree
    cat >&2 <<EOF
Cannot write the build folder $dir:
    $blocked belongs to $(stat -c %U "$blocked"), not to $(id -un) (left by an earlier run as root?).
Give it back to $(id -un), as root:
    chown -R $(id -un): $fix
or remove it, as root (it holds only build output):
    rm -rf $fix
then run this script again.
EOF
    exit 1
}

# --- The cache of what takes long to make ------------------------------------
# Qt for Windows, the Debian 13 root it is built in, and the ARM sysroots are
# kept outside the tree, each in a folder of CACHE named after what it is made
# of, so that every checkout on the machine shares them. One policy for all:
# - a folder is made under the cache's lock, as NAME.partial (or a work-*
#   folder beside it), and is ready only once it holds .complete;
# - each use marks it (.last-used); a ready folder no build has used for
#   30 days is removed, another checkout's too;
# - a .partial or work-* folder found while holding the lock is one whose
#   maker died (it holds the lock while it works): it is removed.
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/morvane

# Takes the cache's lock on file descriptor 9 for the rest of the script (or
# until cache_unlock), saying so when another run holds it.
cache_lock() {
    mkdir -p "$CACHE"
    exec 9>"$CACHE/.lock"
    if ! flock -n 9; then
        echo "Another run is making something in $CACHE; waiting for it."
        flock 9
    fi
}
cache_unlock() { exec 9>&-; }

# Marks the ready folder DIR as used now, and prunes the cache: ready folders
# unused for 30 days, and the leftovers of makers that died. Pruning needs the
# lock; when another run holds it, pruning waits for another time.
cache_use() {
    local dir=$1 entry held=0
    touch "$dir/.last-used"
    if { true >&9; } 2>/dev/null; then
        held=1                                   # the caller holds the lock
    else
        mkdir -p "$CACHE"
        exec 9>"$CACHE/.lock"
        flock -n 9 || { exec 9>&-; return 0; }
    fi
    for entry in "$CACHE"/*; do
        [ -d "$entry" ] && [ "$entry" != "$dir" ] || continue
        if [ -f "$entry/.complete" ]; then
            # .complete too, for one whose run has only just finished.
            [ -z "$(find "$entry" -maxdepth 1 \( -name .last-used -o -name .complete \) -mtime -30)" ] || continue
            echo "Removing $entry, unused for 30 days"
        else
            echo "Removing $entry, left unfinished by a run that stopped"
        fi
        rm -rf "$entry"
    done
    [ "$held" = 1 ] || exec 9>&-
}

# Debian's archive, which the build roots, the sysroots of a release and the
# package checks are made from (MORVANE_DEBIAN_MIRROR; the security archive is
# the same address with -security).
DEBIAN_MIRROR=${MORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# apt's lines for SUITE: the release, its updates and its security archive;
# with deb-src, each followed by its source line.
debian_sources() {
    local suite=$1 with_source=${2:-} base_dist base dist
    for base_dist in "$DEBIAN_MIRROR $suite" "$DEBIAN_MIRROR $suite-updates" "$DEBIAN_MIRROR-security $suite-security"; do
        read -r base dist <<<"$base_dist"
        echo "deb $base $dist main"
        [ -z "$with_source" ] || echo "deb-src $base $dist main"
    done
}

# The state of Debian's archive for SUITE: the Date of the Release files of
# SUITE, SUITE-updates and SUITE-security. What is made from the archive
# carries it in its digest, so it is made again once a point release or a
# security update changed the archive. Fails without the network.
archive_state() {
    python3 - "$DEBIAN_MIRROR" "$1" <<'PYTHON'
import sys, urllib.request
mirror, suite = sys.argv[1], sys.argv[2]
for base, dist in ((mirror, suite), (mirror, f"{suite}-updates"), (f"{mirror}-security", f"{suite}-security")):
    try:
        with urllib.request.urlopen(f"{base}/dists/{dist}/InRelease", timeout=30) as response:
            text = response.read().decode("utf-8", "replace")
    except OSError as error:
        sys.exit(f"{base}/dists/{dist}/InRelease: {error}")
    print(dist, next((line for line in text.splitlines() if line.startswith("Date:")), "no Date"))
PYTHON
}

# Sets TRIPLET, the GNU triplet of Debian's architecture ARCH, and QEMU, the
# qemu-user program that runs its programs here.
debian_arch() {
    case $1 in
        amd64) TRIPLET=x86_64-linux-gnu QEMU=qemu-x86_64-static ;;
        arm64) TRIPLET=aarch64-linux-gnu QEMU=qemu-aarch64-static ;;
        armhf) TRIPLET=arm-linux-gnueabihf QEMU=qemu-arm-static ;;
        *) return 1 ;;
    esac
}
