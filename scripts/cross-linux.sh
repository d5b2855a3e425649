#!/usr/bin/env bash
# Builds the program for ARM Linux, here on an x86-64 Debian system, against
# Debian's own packages for that architecture, and the Debian package a
# Raspberry Pi user installs:
#   arm64   64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64)
#   armhf   32-bit ARM with hardware floating point (Raspberry Pi OS 32-bit)
#
# The target's libraries and headers come from a sysroot: the packages the
# build and the tests need, and their dependencies, unpacked by
# `mmdebstrap --variant=extract` from the same Debian release as this system.
# Nothing is installed into this system for it (a multiarch install would
# upgrade the system's own packages to the target's versions) and no package
# script runs, so no emulator is needed to make it. The sysroot is kept in a
# cache outside the tree,
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/sysroot-<suite>-<arch>-<digest>
# where the digest covers the package list, the release and its sources: it is
# made again only when one of them changes. Other sysroots stay for other
# checkouts and are removed once unused for 30 days (common.sh, the cache).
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
#   scripts/cross-linux.sh ARCH [TREE [CMAKE_OPTION...]]
#       makes the sysroot if needed, builds the program (Release) in TREE
#       (default build/linux-ARCH) and its .deb there; the last line printed
#       is the .deb's path
#   scripts/cross-linux.sh ARCH --sysroot
#       makes the sysroot if needed; the last line printed is its path
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2   # stdout is only for the result's path

ARCH=${1:-}
case $ARCH in
    arm64) TRIPLET=aarch64-linux-gnu QEMU=qemu-aarch64-static ;;
    armhf) TRIPLET=arm-linux-gnueabihf QEMU=qemu-arm-static ;;
    *) echo "usage: $0 arm64|armhf [TREE [CMAKE_OPTION...] | --sysroot]" >&2; exit 2 ;;
esac
shift

# The cross compiler, the emulator and what makes the sysroot and the package.
CROSS_PACKAGES=(cmake make qt6-base-dev mmdebstrap qemu-user-static dpkg-dev "g++-$TRIPLET")
# The target's packages: Qt and what its CMake packages look for (OpenGL,
# Vulkan and xkbcommon headers), GoogleTest and the mGBA core for the tests;
# the Wayland platform for the window's tests on Weston; fonts with Greek,
# Cyrillic and Chinese letters for the window's tests of file names in those
# scripts (the window's own font is inside the program).
SYSROOT_PACKAGES=(qt6-base-dev libgl-dev libvulkan-dev libxkbcommon-dev qt6-wayland
                  libgtest-dev libmgba-dev fonts-dejavu-core fonts-wqy-microhei)

ensure_packages "${CROSS_PACKAGES[@]}"

SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$SUITE" ]; then
    echo "This system's /etc/os-release names no release (VERSION_CODENAME): the sysroot is made from" \
         "the same Debian release as the system." >&2
    exit 1
fi
# The system's own apt sources, which the sysroot is made from.
SOURCES=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && SOURCES+=("$file")
done
if [ ${#SOURCES[@]} -eq 0 ]; then
    echo "No apt sources in /etc/apt: the sysroot is made from the system's own Debian archive." >&2
    exit 1
fi
# The digest covers how the sysroot is made (this script's commands, not its
# comments), the packages, the release and where they come from.
DIGEST=$( { sed -n '/^# --- The sysroot/,/^# --- End of the sysroot/p' "${BASH_SOURCE[0]}" | grep -v '^[[:space:]]*#'
            echo "$SUITE $ARCH ${SYSROOT_PACKAGES[*]}"; cat "${SOURCES[@]}"; } | sha256sum | cut -c1-12)
SYSROOT=$CACHE/sysroot-$SUITE-$ARCH-$DIGEST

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
                    "$SUITE" "$SYSROOT.partial" "${SOURCES[@]}" >"$CACHE/sysroot-$ARCH.log" 2>&1; then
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

[ -f "$SYSROOT/.complete" ] || make_sysroot
cache_use "$SYSROOT"
cache_unlock
if [ "${1:-}" = --sysroot ]; then
    echo "$SYSROOT" >&3
    exit 0
fi

BUILD=${1:-$ROOT/build/linux-$ARCH}
shift || true
ensure_writable "$BUILD"
TOOLCHAIN=$ROOT/cmake/debian-$ARCH.cmake
# A tree made against another sysroot is made anew.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "CMAKE_SYSROOT:PATH=$SYSROOT" "$BUILD/CMakeCache.txt"; then
    rm -rf "$BUILD"
fi
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_SYSROOT:PATH="$SYSROOT" -DMORVANE_SANITIZE=OFF -DMORVANE_BENCH=OFF "$@"
cmake --build "$BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}"
# dpkg-shlibdeps reads the target's symbols files for the target's
# architecture, and objdump for it.
rm -f "$BUILD"/morvane-rom-hacker_*.deb
(cd "$BUILD" && DEB_HOST_ARCH=$ARCH cpack -G DEB >cpack.log 2>&1) \
    || { cat "$BUILD/cpack.log" >&2; echo "cpack could not make the $ARCH package" >&2; exit 1; }
echo "$(ls "$BUILD"/morvane-rom-hacker_*_"$ARCH".deb)" >&3
