#!/usr/bin/env bash
# Builds the Debian packages of a release into OUT, each in the root of the
# Debian release it is built on (scripts/cross-linux.sh --suite), whatever
# Debian this machine runs:
#   morvane-rom-hacker_VERSION_amd64.deb         Debian 12 and 13, 64-bit PCs
#   morvane-rom-hacker_VERSION_arm64.deb         Debian 12 and 13, 64-bit ARM
#                                                (Raspberry Pi OS 64-bit)
#   morvane-rom-hacker_VERSION~deb12_armhf.deb   Debian 12, 32-bit ARMv7
#   morvane-rom-hacker_VERSION~deb13_armhf.deb   Debian 13, 32-bit ARMv7
# The amd64 and arm64 packages are built on Debian 12: Debian 13's Qt
# provides the libraries they depend on under their old names too. On armhf
# it does not (Debian 13 moved to a 64-bit time_t there, a new ABI), so
# armhf has one package for each release, its version naming it.
#
# usage: debian-packages.sh OUT
# Each package's tree is OUT/linux-SUITE-ARCH; the packages land in OUT. The
# last lines printed are their paths.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2   # stdout is only for the packages' paths

OUT=${1:?usage: $0 OUT}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# suite, architecture, version suffix
BUILDS=("bookworm amd64 -" "bookworm arm64 -" "bookworm armhf ~deb12" "trixie armhf ~deb13")
count=0
for build in "${BUILDS[@]}"; do
    read -r suite arch suffix <<<"$build"
    [ "$suffix" != - ] || suffix=""
    count=$((count + 1))
    echo "[$count/${#BUILDS[@]}] The $arch package on Debian $suite${suffix:+ ($suffix)}"
    tree=$OUT/linux-$suite-$arch
    deb=$(bash "$ROOT/scripts/cross-linux.sh" --suite "$suite" "$arch" "$tree" \
               -DMORVANE_DEB_VERSION_SUFFIX="$suffix" -DMORVANE_TESTS=OFF 2>"$tree.log" | tail -n 1) \
        || { tail -n 30 "$tree.log"; echo "The $arch package on Debian $suite did not build (its log: $tree.log)"; exit 1; }
    cp "$deb" "$OUT/"
    echo "$OUT/$(basename "$deb")" >&3
done
