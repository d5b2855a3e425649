#!/usr/bin/env bash
# A Debian package of the release (scripts/debian-packages.sh) on a new
# system of a Debian release it is for: apt resolves the package's Depends
# against that release's archive and mmdebstrap unpacks the package and
# them, and nothing else, into an empty root. The program installed there
# then opens a cartridge image in a private X server, as the README's
# picture is taken (tests/e2e/window_screenshot.py), chrooted into that
# system (natively on amd64, under qemu-user for ARM), so that a file the
# package's Depends do not bring is missing there. The packages' maintainer
# scripts are not run (on ARM that would need the emulator registered with
# the kernel for every process); the program needs none of them.
# Skipped when neither the package, nor the release's archive, nor this
# check changed since its last pass.
#
# usage: deb_on_release.sh SOURCE_DIR DEB SUITE OUT
#   OUT gets the window's picture, window-<package>-<suite>.png
set -euo pipefail

SOURCE=$(cd "$1" && pwd) DEB=$(realpath "$2") SUITE=$3 OUT=$4
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../support/unchanged_since_pass.sh"
source "$SOURCE/scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$DEB" ] || fail "no package $DEB (the release_debs check builds it)"

ARCH=$(dpkg-deb -f "$DEB" Architecture)
debian_arch "$ARCH" || fail "no check for the architecture $ARCH"
STATE=$(archive_state "$SUITE") || fail "Debian's archive is out of reach ($DEBIAN_MIRROR)"
mkdir -p "$OUT"
NAME=$(basename "$DEB" .deb)
STAMP=$OUT/$NAME-$SUITE-passed
DIGEST=$( { inputs_digest --no-sources "$DEB" "${BASH_SOURCE[0]}" "$SOURCE/tests/e2e/window_screenshot.py" \
                          -- mmdebstrap "$QEMU"; echo "$STATE"; } | sha256sum | cut -d' ' -f1)
skip_if_unchanged "$STAMP" "$DIGEST"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The new system: the package and its Depends, as apt resolves them there.
echo "Installing $(basename "$DEB") into a new Debian $SUITE $ARCH system"
# apt, which mmdebstrap runs in the new system, finds the package at the
# same path there: copied in for the install, removed after it. /bin, /lib
# and the others are links into /usr, as on every Debian system since 12.
deb=$(printf %q "$DEB")
merged_usr='for d in bin sbin lib lib64; do mkdir -p "$1/usr/$d" && ln -s "usr/$d" "$1/$d"; done'
mmdebstrap --variant=extract --arch="$ARCH" --include="$DEB" --skip=chroot/mount --skip=cleanup/apt/cache \
           --setup-hook="$merged_usr" --setup-hook="mkdir -p \"\$1\$(dirname $deb)\" && cp $deb \"\$1\"$deb" \
           --customize-hook="rm \"\$1\"$deb" \
           "$SUITE" "$WORK/root" - <<<"$(debian_sources "$SUITE")" >"$WORK/mmdebstrap.log" 2>&1 \
    || { tail -n 30 "$WORK/mmdebstrap.log" >&2; fail "apt cannot install $(basename "$DEB") on Debian $SUITE $ARCH"; }
ROOT=$WORK/root
[ -x "$ROOT/usr/bin/morvane-rom-hacker" ] || fail "the package installed no program"
installed=$(ls "$ROOT/var/cache/apt/archives/" | grep -c '\.deb$' || true)
echo "apt installed it with $installed packages: $(ls "$ROOT/var/cache/apt/archives/" | grep -o '^libqt6[a-z0-9]*_[^_]*' | tr '\n' ' ')"

# The program as installed, with the new system as its whole file system: in
# a mount namespace of its own, chrooted into the root, where only the root's
# loader, libraries, Qt plugins and fonts are to be found (qemu-user's -L
# would take this system's for any the root lacks). /tmp holds the harness's
# X and D-Bus sockets and the image; /dev and /proc are this system's. amd64
# runs natively, ARM under a static qemu-user copied into the root, whose
# -L / sees only the root. Each step execs the next, so the program keeps
# the pid of the process the harness started, which it finds the window by.
emulator=""
if [ "$ARCH" != amd64 ]; then
    cp "$(command -v "$QEMU")" "$ROOT/usr/bin/$QEMU"
    emulator="/usr/bin/$QEMU -L /"
fi
mkdir -p "$ROOT/dev" "$ROOT/proc" "$ROOT/tmp"
app=$WORK/morvane-rom-hacker
cat >"$app" <<EOF
#!/bin/sh
exec unshare --mount --propagation private sh -c '
    mount --rbind /dev "\$0/dev" && mount -t proc proc "\$0/proc" && mount --rbind /tmp "\$0/tmp" &&
    exec unshare --root="\$0" --wd="\$PWD" $emulator /usr/bin/morvane-rom-hacker "\$@"' '$ROOT' "\$@"
EOF
chmod +x "$app"
png=$OUT/window-$NAME-$SUITE.png
/usr/bin/python3 "$SOURCE/tests/e2e/window_screenshot.py" --app "$app" --png "$png" \
    || fail "the installed program did not show the opened image on Debian $SUITE $ARCH"
echo "Its window, with an image opened, on Debian $SUITE $ARCH: $png"
record_pass "$STAMP" "$DIGEST"
