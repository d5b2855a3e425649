#!/usr/bin/env bash
# The Debian 13 system that everything for Windows is built and run in: the
# static Qt for Windows (scripts/windows-qt.sh), the program and its downloads
# (scripts/windows-tree.sh), and Wine for the checks (tests/windows/). Its
# packages, not this machine's, make the bytes: MinGW-w64 GCC, CMake, Qt's
# host tools (moc, rcc, uic of the same Qt version as the Qt built for
# Windows), NSIS, and Wine, which can report Windows 11. So a Debian 12 and a
# Debian 13 machine build the same downloads.
#
# It holds Debian 13's source package of qt6-base too, of the same version as
# its host tools (/usr/src/qt6-base). It is made by mmdebstrap from Debian's
# archive and kept in the cache (common.sh),
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/windows-root-trixie-<digest>
# where the digest covers how it is made, its packages and the archive.
#
#   scripts/windows-root.sh path           makes it if needed; prints its path
#   scripts/windows-root.sh where          prints the path it has or would have
#   scripts/windows-root.sh run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND...
#       runs COMMAND in it, as the caller, with this checkout, the cache and
#       /tmp (X servers' sockets, Wine's server) at their own paths, each DIR
#       too (or at AT), and the Qt at PREFIX at /opt/qt-windows, the one path
#       every build sees it at, so that no builder's folder ends up in a
#       program. The environment passes, with PATH set for the root.
#
#   MORVANE_DEBIAN_MIRROR  the Debian mirror (default http://deb.debian.org/debian;
#                          the security archive is the same URL with -security)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SUITE=trixie
MIRROR=${MORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# What the builds need: the MinGW-w64 compilers, CMake and Ninja, Debian's host
# Qt (its tools and CMake packages) and dpkg-dev (dpkg-source unpacks Qt's
# source), Python (the notices, the .zip), git (the commit's time and id),
# NSIS, GoogleTest's sources for the core's tests; and Wine with its fonts.
ROOT_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build
               qt6-base-dev dpkg-dev patch python3 git nsis googletest
               wine wine64 fonts-wine)
SOURCES="deb $MIRROR $SUITE main
deb-src $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb-src $MIRROR $SUITE-updates main
deb $MIRROR-security $SUITE-security main
deb-src $MIRROR-security $SUITE-security main"

# --- The root ------------------------------------------------------------------
make_root() {
    local root=$1 started=$SECONDS include log=$CACHE/windows-root.log
    include=$(IFS=,; echo "${ROOT_PACKAGES[*]}")
    # Qt's source of the same version as the host Qt installed, fetched in the
    # root with the root's own apt.
    local fetch='set -e
        version=$(chroot "$1" dpkg-query -W -f="\${Version}" qt6-base-dev)
        mkdir -p "$1/usr/src/qt6-base"
        chroot "$1" sh -c "cd /usr/src/qt6-base && apt-get -q source --download-only qt6-base=$version" >/dev/null
        ls "$1"/usr/src/qt6-base/qt6-base_*.dsc >/dev/null'
    echo "Making the Debian 13 root for Windows builds in $root.partial (several minutes, about 2 GB)"
    if ! mmdebstrap --variant=apt --include="$include" --customize-hook="$fetch" \
                    "$SUITE" "$root.partial" - <<<"$SOURCES" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "mmdebstrap could not make the root (its whole log: $log)" >&2
        rm -rf "$root.partial"
        exit 1
    fi
    mv "$root.partial" "$root"
    chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' >"$root/packages.txt"
    touch "$root/.complete"
    echo "Made the root in $((SECONDS - started)) s: $(wc -l <"$root/packages.txt") packages, $(du -sh "$root" | cut -f1)"
}
# --- End of the root -----------------------------------------------------------

DIGEST=$( { sed -n '/^# --- The root/,/^# --- End of the root/p' "${BASH_SOURCE[0]}" | grep -v '^[[:space:]]*#'
            echo "$SUITE ${ROOT_PACKAGES[*]}"; echo "$SOURCES"; } | sha256sum | cut -c1-12)
WINDOWS_ROOT=$CACHE/windows-root-$SUITE-$DIGEST

ensure_root() {
    if [ ! -f "$WINDOWS_ROOT/.complete" ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "Making the Debian 13 root for the Windows build needs root (mmdebstrap, chroot): run this as root once." >&2
            exit 1
        fi
        cache_lock
        [ -f "$WINDOWS_ROOT/.complete" ] || make_root "$WINDOWS_ROOT"
        cache_use "$WINDOWS_ROOT"
        cache_unlock
    else
        cache_use "$WINDOWS_ROOT"
    fi
}

case ${1:-} in
    where)
        echo "$WINDOWS_ROOT"
        ;;
    path)
        exec 3>&1 1>&2
        ensure_root
        echo "$WINDOWS_ROOT" >&3
        ;;
    run)
        shift
        binds=(--bind "$ROOT" "$ROOT" --bind "$CACHE" "$CACHE")
        while [ $# -gt 0 ]; do
            case $1 in
                --bind) dir=${2%%=*}; mkdir -p "$dir"; dir=$(cd "$dir" && pwd)
                        at=$dir; [[ $2 != *=* ]] || at=${2#*=}
                        binds+=(--bind "$dir" "$at"); shift 2 ;;
                --qt) binds+=(--bind "$2" /opt/qt-windows); shift 2 ;;
                --) shift; break ;;
                *) break ;;
            esac
        done
        [ $# -gt 0 ] || { echo "usage: $0 run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND..." >&2; exit 2; }
        # A run only uses the root: the caller made it (path) and may hold the
        # cache's lock, which this process inherits, so it prunes nothing.
        if [ ! -f "$WINDOWS_ROOT/.complete" ]; then
            echo "No Debian 13 root for Windows builds at $WINDOWS_ROOT: scripts/windows-root.sh path makes it." >&2
            exit 1
        fi
        # The root's system is read-only, and what a build writes goes to the
        # folders bound in; a private home and /tmp-like /var/tmp.
        exec bwrap --ro-bind "$WINDOWS_ROOT/usr" /usr --ro-bind "$WINDOWS_ROOT/etc" /etc \
                   --ro-bind "$WINDOWS_ROOT/var" /var --tmpfs /var/tmp \
                   --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib \
                   --symlink usr/lib64 /lib64 --dev /dev --proc /proc --bind /tmp /tmp \
                   --tmpfs "$HOME" --setenv HOME "$HOME" "${binds[@]}" --chdir "$ROOT" \
                   --setenv PATH /usr/local/bin:/usr/bin:/bin --die-with-parent "$@"
        ;;
    *)
        echo "usage: $0 path | where | run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND..." >&2
        exit 2
        ;;
esac
