#!/usr/bin/env bash
# Makes every download of the commit this checkout is at, in one folder with
# one SHA256SUMS:
#   morvane-rom-hacker-VERSION-windows-x64.zip        the portable Windows program
#   morvane-rom-hacker-VERSION-windows-x64-setup.exe  its installer
#   morvane-rom-hacker-VERSION-qt-source.tar          the source of the Qt inside it
#   morvane-rom-hacker-VERSION-source.tar             the program's source: the
#                                                     commit's files, as git archive gives them
#   morvane-rom-hacker_VERSION*.deb                   the Debian packages
#                                                     (scripts/debian-packages.sh)
# in build/release/morvane-rom-hacker-VERSION-COMMIT, which the last line
# printed names. Everything is built in Debian roots of the releases it is
# for (scripts/debian-root.sh), so two runs of one commit, from any two
# clones on any Debian, give the same bytes. The first run needs root (it
# makes those roots with mmdebstrap) and Debian's archive.
#
#   MORVANE_RELEASE_DIR  where the folder goes (default build/release)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Every sort and glob of this script in one order, whatever the builder's locale.
export LC_ALL=C

# --- Before anything: the commit, the tools, the disk -------------------------
fail() { echo "release.sh: $*" >&2; exit 1; }
command -v git >/dev/null || fail "git is not installed (Debian: apt install git)"
git -C "$ROOT" rev-parse --verify -q HEAD >/dev/null || fail "$ROOT is not a git checkout with a commit"
# A file not committed (changed, or new and not ignored) would go into a
# download that names a clean commit.
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=all)" ]; then
    git -C "$ROOT" status --short --untracked-files=all | head -n 10 >&2
    fail "the checkout has files not committed: the downloads would not be the commit's. Commit, stash or remove them."
fi
ensure_packages mmdebstrap bubblewrap python3 qemu-user-static
# What the roots, Qt's build, the sysroots and the trees take, with room to spare.
need_space() {
    local dir=$1 gigabytes=$2 what=$3 free
    mkdir -p "$dir"
    free=$(df -P -BG "$dir" | awk 'NR == 2 { sub("G", "", $4); print $4 }')
    [ "$free" -ge "$gigabytes" ] || fail "$what needs $gigabytes GB free in $dir; there are $free GB"
}
need_space "$CACHE" 12 "The cache (the Debian roots, the Qt for Windows, the ARM sysroots)"
need_space "$ROOT/build" 4 "The build trees"
if [ "$(id -u)" -ne 0 ]; then
    for suite in bookworm trixie; do
        [ -f "$(bash "$ROOT/scripts/debian-root.sh" "$suite" where 2>/dev/null)/.complete" ] \
            || fail "the Debian $suite root is to be made, with mmdebstrap, which needs root: run this as root once"
    done
fi

VERSION=$(sed -n 's/^project(morvane-rom-hacker VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
COMMIT=$(git -C "$ROOT" log -1 --format=%H | cut -c1-12)
NAME=morvane-rom-hacker-$VERSION
OUT=${MORVANE_RELEASE_DIR:-$ROOT/build/release}/$NAME-$COMMIT
rm -rf "$OUT"
mkdir -p "$OUT"
echo "Making the downloads of $NAME at commit $COMMIT in $OUT"

# --- The program's source ------------------------------------------------------
echo "[1/3] The program's source: $NAME-source.tar"
# git's settings that change the archive's bytes, at their defaults whatever
# the builder's configuration says.
git -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null \
    -C "$ROOT" archive --format=tar --prefix="$NAME/" -o "$OUT/$NAME-source.tar" HEAD

# --- Windows -------------------------------------------------------------------
echo "[2/3] The Windows downloads (the first time, Qt for Windows is built first)"
qt=$(bash "$ROOT/scripts/windows-qt.sh")
windows=$ROOT/build/windows
ensure_writable "$windows"
bash "$ROOT/scripts/windows-tree.sh" "$windows" "$qt" windows-packages >"$OUT.windows.log" 2>&1 \
    || { tail -n 30 "$OUT.windows.log" >&2; fail "the Windows downloads did not build (the log: $OUT.windows.log)"; }
grep -q "^$COMMIT\$" "$windows/source-commit" || fail "the Windows tree names another commit: $(cat "$windows/source-commit")"
cp "$windows/$NAME-windows-x64.zip" "$windows/$NAME-windows-x64-setup.exe" "$windows/$NAME-qt-source.tar" "$OUT/"

# --- Debian --------------------------------------------------------------------
echo "[3/3] The Debian packages"
debs=$(bash "$ROOT/scripts/debian-packages.sh" "$ROOT/build/release-debs") || fail "the Debian packages did not build"
for tree in "$ROOT"/build/release-debs/linux-*/; do
    grep -q "^$COMMIT\$" "$tree/source-commit" || fail "$tree names another commit: $(cat "$tree/source-commit")"
done
while read -r deb; do cp "$deb" "$OUT/"; done <<<"$debs"

rm -f "$OUT.windows.log"
(cd "$OUT" && LC_ALL=C sha256sum -- * >SHA256SUMS)
echo "The downloads, and their SHA-256 in SHA256SUMS:"
(cd "$OUT" && ls -l)
echo "$OUT"
