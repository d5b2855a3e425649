#!/usr/bin/env bash
# The Debian systems every download is built in, one for each release it is
# built for: Debian 13 (trixie) for the Windows program and the Debian 13
# packages, Debian 12 (bookworm) for the Debian 12 packages. Their packages,
# not this machine's, make the bytes: GCC and Debian's cross compilers for
# arm64 and armhf, CMake, Qt's host tools (moc, rcc, uic, of the Qt version
# a build for that release links), dpkg's tools for the .deb; and in the
# Debian 13 root MinGW-w64 GCC, NSIS, and Wine, which can report Windows 11.
# So a Debian 12 and a Debian 13 machine build the same downloads.
#
# And the systems the program is closed under their desktops' compositors in
# (tests/desktops): trixie-desktops and testing-desktops, Debian 13's and
# Debian testing's Qt, mutter, KWin and Weston.
#
# The Debian 13 root holds Debian's source package of qt6-base too, of the
# same version as its host tools (/usr/src/qt6-base), which the Qt for Windows
# is built from. Each root is made by mmdebstrap from Debian's archive and
# kept in the cache (common.sh),
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/debian-root-<name>-<digest>
# where the digest covers how it is made, its packages, the archive's address
# and the archive's state (the dates of its Release files): a point release
# or a security update makes a new root. Without the network the newest root
# made before is used.
#
#   scripts/debian-root.sh NAME path     makes it if needed; prints its path
#   scripts/debian-root.sh NAME where    prints the path it has or would have
#   scripts/debian-root.sh NAME run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND...
#       runs COMMAND in it, as the caller, with this checkout, the cache and
#       /tmp (X servers' sockets, Wine's server) at their own paths, each DIR
#       too (or at AT), and the Qt at PREFIX at /opt/qt-windows, the one path
#       every build sees it at, so that no builder's folder ends up in a
#       program. The environment passes, with PATH set for the root.
#
#   MORVANE_DEBIAN_MIRROR  the Debian mirror (default http://deb.debian.org/debian;
#                          the security archive is the same URL with -security)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

NAME=${1:-}
shift || true
case $NAME in
    bookworm|trixie) SUITE=$NAME ;;
    trixie-desktops|testing-desktops) SUITE=${NAME%-desktops} ;;
    *) echo "usage: $0 bookworm|trixie|trixie-desktops|testing-desktops path | where | run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND..." >&2
       exit 2 ;;
esac
# What the Linux builds need: CMake and Ninja, GCC and the cross compilers,
# Debian's host Qt (its tools and CMake packages), dpkg-dev (the .deb's
# Depends; dpkg-source unpacks Qt's source) and file, Python, git (the
# commit's time and id) and patch.
ROOT_PACKAGES=(cmake ninja-build make g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
               qt6-base-dev dpkg-dev file patch python3 git)
# And the Windows builds, in the Debian 13 root: the MinGW-w64 compilers, LLVM's
# linker (lld), NSIS, GoogleTest's sources for the core's tests; Wine with its
# fonts, and the fonts with Greek, Cyrillic and Chinese letters that the
# window's tests draw file names in.
if [ "$NAME" = trixie ]; then
    ROOT_PACKAGES+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix lld nsis googletest
                    wine wine64 fonts-wine fonts-dejavu-core fonts-wqy-microhei)
fi
# The desktops roots (SUITE-desktops) hold what the closing check needs of
# that release instead: its Qt with the Wayland plugin to build and run the
# program, its compositors (mutter, KWin, Weston) with Mesa's software
# renderer, a private X server with input synthesis and screenshots, a session
# bus and GLib's Python bindings (which hold headless mutter's virtual
# keyboard), ps, and gdb for the stacks of a process left behind.
if [[ $NAME == *-desktops ]]; then
    ROOT_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-wayland python3 git procps
                   mutter kwin-wayland weston libgl1-mesa-dri libegl-mesa0
                   xvfb xdotool imagemagick dbus python3-gi gir1.2-glib-2.0 gdb)
fi
SOURCES=$(debian_sources "$SUITE" deb-src)
# A snapshot mirror serves testing with an expired Release file, as
# fresh-system.sh says: the testing root accepts it.
[ "$SUITE" != testing ] || SOURCES=$(sed -E 's/^(deb(-src)?) /\1 [check-valid-until=no] /' <<<"$SOURCES")

# --- The root ------------------------------------------------------------------
make_root() {
    local root=$1 started=$SECONDS include log=$CACHE/debian-root-$SUITE.log
    include=$(IFS=,; echo "${ROOT_PACKAGES[*]}")
    # Qt's source of the same version as the host Qt installed, fetched in the
    # root with the root's own apt, for the Qt for Windows.
    local fetch='set -e
        version=$(chroot "$1" dpkg-query -W -f="\${Version}" qt6-base-dev)
        mkdir -p "$1/usr/src/qt6-base"
        chroot "$1" sh -c "cd /usr/src/qt6-base && apt-get -q source --download-only qt6-base=$version" >/dev/null
        ls "$1"/usr/src/qt6-base/qt6-base_*.dsc >/dev/null'
    echo "Making the Debian $SUITE root for the builds in $root.partial"
    # The Windows builds link with lld (cmake/mingw-w64-x86_64.cmake says why),
    # and MinGW's GCC finds it for -fuse-ld=lld only under the name of its own
    # linker with .lld appended.
    local lld='ln -s ld.lld "$1/usr/bin/x86_64-w64-mingw32-ld.lld"'
    local hooks=()
    [ "$SUITE" != trixie ] || hooks=(--customize-hook="$fetch" --customize-hook="$lld")
    if ! mmdebstrap --variant=apt --include="$include" "${hooks[@]}" \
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

# The root a build uses is the one `path` made or found last, for every
# checkout (CURRENT names it): a long run keeps its root even when the archive
# changes meanwhile.
CURRENT=$CACHE/debian-root-$NAME.current
current_root() {
    local dir
    dir=$(cat "$CURRENT" 2>/dev/null) && [ -f "$dir/.complete" ] && echo "$dir"
}
# The root for the archive's state now; without the network, the current one.
archive_root() {
    local state digest
    if state=$(archive_state "$SUITE"); then
        digest=$( { sed -n '/^# --- The root/,/^# --- End of the root/p' "${BASH_SOURCE[0]}" | grep -v '^[[:space:]]*#'
                    echo "$SUITE ${ROOT_PACKAGES[*]}"; echo "$SOURCES"; echo "$state"; } | sha256sum | cut -c1-12)
        echo "$CACHE/debian-root-$NAME-$digest"
    elif current_root; then
        echo "Debian's archive is out of reach ($DEBIAN_MIRROR): using the root made before" >&2
    else
        echo "Debian's archive is out of reach ($DEBIAN_MIRROR), and no Debian $NAME root was made before" >&2
        return 1
    fi
}

ensure_root() {
    if [ ! -f "$DEBIAN_ROOT/.complete" ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "Making the Debian $SUITE root for the builds needs root (mmdebstrap, chroot): run this as root once." >&2
            exit 1
        fi
        cache_lock
        [ -f "$DEBIAN_ROOT/.complete" ] || make_root "$DEBIAN_ROOT"
        cache_use "$DEBIAN_ROOT"
        cache_unlock
    else
        cache_use "$DEBIAN_ROOT"
    fi
    echo "$DEBIAN_ROOT" >"$CURRENT.$$" && mv "$CURRENT.$$" "$CURRENT"
}

case ${1:-} in
    where)
        current_root || archive_root
        ;;
    path)
        exec 3>&1 1>&2
        DEBIAN_ROOT=$(archive_root)
        ensure_root
        echo "$DEBIAN_ROOT" >&3
        ;;
    run)
        shift
        # A run only uses the root: the caller made it (path) and may hold the
        # cache's lock, which this process inherits, so it prunes nothing.
        if ! DEBIAN_ROOT=$(current_root); then
            echo "No Debian $NAME root made yet: scripts/debian-root.sh $NAME path makes it." >&2
            exit 1
        fi
        binds=(--bind "$ROOT" "$ROOT" --bind "$CACHE" "$CACHE")
        # A worktree's git folder is its repository's, elsewhere: seen too, so
        # that a build there names its commit.
        git_dir=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) || git_dir=""
        case $git_dir in
            ""|"$ROOT"/*) ;;
            *) binds+=(--ro-bind "$git_dir" "$git_dir") ;;
        esac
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
        [ $# -gt 0 ] || { echo "usage: $0 $NAME run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND..." >&2; exit 2; }
        # The root's system is read-only, and what a build writes goes to the
        # folders bound in; a private home and /tmp-like /var/tmp.
        exec bwrap --ro-bind "$DEBIAN_ROOT/usr" /usr --ro-bind "$DEBIAN_ROOT/etc" /etc \
                   --ro-bind "$DEBIAN_ROOT/var" /var --tmpfs /var/tmp \
                   --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib \
                   --symlink usr/lib64 /lib64 --dev /dev --proc /proc --bind /tmp /tmp \
                   --tmpfs "$HOME" --setenv HOME "$HOME" "${binds[@]}" --chdir "$ROOT" \
                   --setenv PATH /usr/local/bin:/usr/bin:/bin --die-with-parent "$@"
        ;;
    *)
        echo "usage: $0 NAME path | where | run [--bind DIR[=AT]]... [--qt PREFIX] [--] COMMAND..." >&2
        exit 2
        ;;
esac
