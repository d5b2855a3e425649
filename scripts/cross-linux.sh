#!/usr/bin/env bash
# Builds the program for Linux on ARM, here on an x86-64 Debian system, against
# Debian's own packages for that architecture, and the Debian package a
# Raspberry Pi user installs:
#   arm64   64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64)
#   armhf   32-bit ARMv7 with hardware floating point (Debian armhf; the Pi 2
#           and later; not the ARMv6 Pi 1 or Zero)
# and, for a release of Debian (--suite), the x86-64 package too:
#   amd64   64-bit PC
#
# The target's libraries and headers come from a sysroot: the packages the
# build and the tests need, and their dependencies, unpacked by
# `mmdebstrap --variant=extract`. Nothing is installed into this system for
# it (a multiarch install would upgrade the system's own packages to the
# target's versions) and no package script runs, so no emulator is needed to
# make it. The sysroot is kept in a cache outside the tree,
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/sysroot-<suite>-<arch>-<digest>
# where the digest covers the package list, the release, its sources and
# their state (the dates of the Release files): it is made again when one of
# them changes, a point release or a security update too. Other sysroots stay
# for other checkouts and are removed once unused for 30 days (common.sh, the
# cache).
#
# Without --suite the sysroot is of this system's own release, from its own
# apt sources (as apt last updated them), and the program is built with this
# system's cross compiler: the trees the arm64 and armhf tests run in. With
# --suite bookworm or trixie it is of that release, from Debian's archive,
# and the program is built in that release's root (scripts/debian-root.sh),
# with its compilers and its Qt's tools: the packages of a release, the same
# bytes whatever Debian this machine runs.
#
# Beside the target's files the sysroot keeps what the package check needs:
# DEBIAN/symbols and DEBIAN/shlibs, all its packages' own files of that kind in
# one, from which dpkg-shlibdeps derives the .deb's Depends as it does for a
# native build; apt's package lists of the target's archive; packages.txt, the
# packages it holds with their versions; and files.txt, which package holds
# which file ("package /path" lines), as `dpkg -S` would say on the target.
#
# Built programs run under qemu-user (qemu-<arch>-static -L SYSROOT), which
# is how CTest runs the cross-built tests.
#
#   scripts/cross-linux.sh [--suite SUITE] ARCH [TREE [CMAKE_OPTION...]]
#       makes the sysroot if needed, builds the program (Release) in TREE
#       (default build/linux-ARCH, or build/linux-SUITE-ARCH) and its .deb
#       there; the last line printed is the .deb's path
#   scripts/cross-linux.sh [--suite SUITE] ARCH --sysroot
#       makes the sysroot if needed; the last line printed is its path
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2   # stdout is only for the result's path

SUITE=""
if [ "${1:-}" = --suite ]; then
    SUITE=${2:-}
    shift 2 || true
    case $SUITE in
        bookworm|trixie) ;;
        *) echo "usage: $0 [--suite bookworm|trixie] ARCH ..." >&2; exit 2 ;;
    esac
fi
ARCH=${1:-}
if ! debian_arch "$ARCH" || { [ "$ARCH" = amd64 ] && [ -z "$SUITE" ]; }; then
    echo "usage: $0 arm64|armhf [TREE [CMAKE_OPTION...] | --sysroot]" >&2
    echo "       $0 --suite bookworm|trixie arm64|armhf|amd64 [TREE [CMAKE_OPTION...] | --sysroot]" >&2
    exit 2
fi
shift

# The target's packages: Qt and what its CMake packages look for (OpenGL,
# Vulkan and xkbcommon headers), GoogleTest and the mGBA core for the tests;
# the Wayland platform for the window's tests on Weston; fonts with Greek,
# Cyrillic and Chinese letters for the window's tests of file names in those
# scripts (the window's own font is inside the program).
SYSROOT_PACKAGES=(qt6-base-dev libgl-dev libvulkan-dev libxkbcommon-dev qt6-wayland
                  libgtest-dev libmgba-dev fonts-dejavu-core fonts-wqy-microhei)

IN_ROOT=()
if [ -n "$SUITE" ]; then
    # The root of the release has the compilers, and Debian's archive the packages.
    ensure_packages mmdebstrap bubblewrap python3 qemu-user-static
    bash "$ROOT/scripts/debian-root.sh" "$SUITE" path >/dev/null
    IN_ROOT=(bash "$ROOT/scripts/debian-root.sh" "$SUITE" run)
    SOURCES_TEXT=$(debian_sources "$SUITE")
    MIRRORS=(-)
    STATE=$(archive_state "$SUITE") || STATE=""
else
    # The cross compiler, the emulator and what makes the sysroot and the package.
    ensure_packages cmake make qt6-base-dev mmdebstrap qemu-user-static dpkg-dev "g++-$TRIPLET"
    SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ -z "$SUITE" ]; then
        echo "This system's /etc/os-release names no release (VERSION_CODENAME): the sysroot is made from" \
             "the same Debian release as the system." >&2
        exit 1
    fi
    # The system's own apt sources, which the sysroot is made from, and the
    # dates of the Release files apt last fetched from them.
    SOURCE_FILES=()
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -s "$file" ] && SOURCE_FILES+=("$file")
    done
    if [ ${#SOURCE_FILES[@]} -eq 0 ]; then
        echo "No apt sources in /etc/apt: the sysroot is made from the system's own Debian archive." >&2
        exit 1
    fi
    SOURCES_TEXT=$(cat "${SOURCE_FILES[@]}")
    MIRRORS=("${SOURCE_FILES[@]}")
    STATE=$(grep -h '^Date:' /var/lib/apt/lists/*Release 2>/dev/null | sort || true)
    STATE=${STATE:-"no lists fetched"}
fi
# The digest covers how the sysroot is made (this script's commands, not its
# comments), the packages, the release, where they come from and the state
# of the archive there. Without the network the newest sysroot made before
# is used.
SYSROOT=""
if [ "$ARCH" != amd64 ]; then
    if [ -n "$STATE" ]; then
        DIGEST=$( { sed -n '/^# --- The sysroot/,/^# --- End of the sysroot/p' "${BASH_SOURCE[0]}" | grep -v '^[[:space:]]*#'
                    echo "$SUITE $ARCH ${SYSROOT_PACKAGES[*]}"; echo "$SOURCES_TEXT"; echo "$STATE"; } \
                  | sha256sum | cut -c1-12)
        SYSROOT=$CACHE/sysroot-$SUITE-$ARCH-$DIGEST
    elif SYSROOT=$(ls -td "$CACHE/sysroot-$SUITE-$ARCH-"*/.complete 2>/dev/null | head -n 1) && [ -n "$SYSROOT" ]; then
        SYSROOT=$(dirname "$SYSROOT")
        echo "Debian's archive is out of reach: using the sysroot made before, $SYSROOT"
    else
        echo "Debian's archive is out of reach, and no $ARCH sysroot of Debian $SUITE was made before" >&2
        exit 1
    fi
fi

# --- The sysroot -------------------------------------------------------------
make_sysroot() {
    cache_lock   # another checkout may be making the same one
    [ -f "$SYSROOT/.complete" ] && return 0
    rm -rf "$SYSROOT" "$SYSROOT.partial"
    echo "Making the $ARCH sysroot of Debian $SUITE in $SYSROOT (docs/arm.md has its time and size)"
    local started=$SECONDS include
    include=$(IFS=,; echo "${SYSROOT_PACKAGES[*]}")
    # Before apt's cache and lists are cleaned up: every package's symbols
    # and shlibs files in DEBIAN/, and the list of packages with versions.
    # The lists stay, for apt to resolve the .deb's Depends against later.
    # Nothing runs in it, so nothing is mounted there (a run stopped half-way
    # leaves no mount behind); the links that package scripts would make with
    # update-alternatives (the BLAS and LAPACK libraries, which the mGBA core
    # links through others) are made here.
    local collect='set -e
        mkdir -p "$1/DEBIAN"
        : >"$1/DEBIAN/symbols"; : >"$1/DEBIAN/shlibs"; : >"$1/packages.txt"; : >"$1/files.txt"
        control=$(mktemp -d)
        for deb in "$1"/var/cache/apt/archives/*.deb; do
            package=$(dpkg-deb --show --showformat="\${Package}" "$deb")
            dpkg-deb --show --showformat="\${Package} \${Version} \${Architecture}\n" "$deb" >>"$1/packages.txt"
            dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n "s|^\./\(.*[^/]\)\$|$package /\1|p" >>"$1/files.txt"
            rm -rf "$control" && dpkg-deb --control "$deb" "$control"
            for kind in symbols shlibs; do
                if [ -f "$control/$kind" ]; then cat "$control/$kind" >>"$1/DEBIAN/$kind"; fi
            done
            if [ -f "$control/postinst" ]; then
                tr -s "\\\\\n\t " " " <"$control/postinst" \
                | grep -o "update-alternatives --install /[^ ]* [^ ]* /[^ ]*" \
                | while read -r _ _ link _ target; do
                    if [ -e "$1$target" ] && [ ! -e "$1$link" ]; then ln -sr "$1$target" "$1$link"; fi
                done
            fi
        done
        rm -rf "$control"
        sort -o "$1/packages.txt" "$1/packages.txt"'
    if ! mmdebstrap --variant=extract --arch="$ARCH" --include="$include" \
                    --extract-hook="$collect" --skip=cleanup/apt/lists --skip=chroot/mount \
                    "$SUITE" "$SYSROOT.partial" "${MIRRORS[@]}" <<<"$SOURCES_TEXT" >"$CACHE/sysroot-$ARCH.log" 2>&1; then
        tail -n 30 "$CACHE/sysroot-$ARCH.log" >&2
        echo "mmdebstrap could not make the $ARCH sysroot (its whole log: $CACHE/sysroot-$ARCH.log)" >&2
        rm -rf "$SYSROOT.partial"
        exit 1
    fi
    mv "$SYSROOT.partial" "$SYSROOT"
    touch "$SYSROOT/.complete"
    echo "Made the $ARCH sysroot in $((SECONDS - started)) s: $(wc -l <"$SYSROOT/packages.txt") packages," \
         "$(du -sh "$SYSROOT" | cut -f1)"
}
# --- End of the sysroot --------------------------------------------------------

if [ -n "$SYSROOT" ]; then
    [ -f "$SYSROOT/.complete" ] || make_sysroot
    cache_use "$SYSROOT"
    cache_unlock
fi
if [ "${1:-}" = --sysroot ]; then
    [ -n "$SYSROOT" ] || { echo "amd64 is built against its release's root, with no sysroot" >&2; exit 2; }
    echo "$SYSROOT" >&3
    exit 0
fi

if [ "${#IN_ROOT[@]}" -gt 0 ]; then
    BUILD=${1:-$ROOT/build/linux-$SUITE-$ARCH}
else
    BUILD=${1:-$ROOT/build/linux-$ARCH}
fi
shift || true
ensure_writable "$BUILD"
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
options=(-DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=OFF -DMORVANE_BENCH=OFF)
if [ -n "$SYSROOT" ]; then
    options+=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/debian-$ARCH.cmake" -DCMAKE_SYSROOT:PATH="$SYSROOT")
fi
# Debian 13 and later build 32-bit ARM with a 64-bit time_t and file
# offsets, as their own libraries are.
if [ "$ARCH" = armhf ] && [ "$SUITE" != bookworm ]; then
    options+=("-DCMAKE_CXX_FLAGS=-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
fi
# A tree made against another sysroot or root is made anew.
made_with="${IN_ROOT[*]:+root $SUITE} ${SYSROOT:-native}"
if [ -f "$BUILD/CMakeCache.txt" ] && [ "$(cat "$BUILD/made-with" 2>/dev/null)" != "$made_with" ]; then
    rm -rf "$BUILD"
    mkdir -p "$BUILD"
fi
echo "$made_with" >"$BUILD/made-with"
run=("${IN_ROOT[@]}")
[ "${#run[@]}" -eq 0 ] || run+=(--bind "$BUILD" --)
"${run[@]}" cmake -S "$ROOT" -B "$BUILD" "${options[@]}" "$@"
"${run[@]}" cmake --build "$BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}"
# dpkg-shlibdeps reads the target's symbols files for the target's
# architecture, and objdump for it. The package's files and its members are
# dated with the commit's time: the same commit gives the same bytes, under
# any umask. CPack gives the .deb's own members (debian-binary,
# control.tar.gz, data.tar.gz) the modes of the files it writes them from,
# so it runs under umask 022: 0644, as dpkg-deb writes them. The folders in
# the package are 0755 whatever the umask (cmake/PackageFolderModes.cmake).
rm -f "$BUILD"/morvane-rom-hacker_*.deb
(umask 022 && cd "$BUILD" && DEB_HOST_ARCH=$ARCH SOURCE_DATE_EPOCH=$(cat "$BUILD/source-date-epoch") \
     "${run[@]}" sh -c 'cd "$1" && cpack -G DEB' sh "$BUILD" >cpack.log 2>&1) \
    || { cat "$BUILD/cpack.log" >&2; echo "cpack could not make the $ARCH package" >&2; exit 1; }
echo "$(ls "$BUILD"/morvane-rom-hacker_*_"$ARCH".deb)" >&3
