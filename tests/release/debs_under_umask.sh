#!/usr/bin/env bash
# The release's Debian packages take nothing of the builder's umask: in every
# one of them each folder is 0755 and each file 0644 or 0755, owned by root,
# and so are the package's own members (debian-binary, control.tar.gz,
# data.tar.gz: dpkg-deb writes them 0644); and the amd64 package built again
# from a new tree under umask 077 has the same bytes as the release's. Only
# amd64 is built again: the folders and members come from the same CPack
# and script for every architecture, and another build would add minutes
# to a CI run. Skipped when neither the program's sources and scripts, nor
# the packages, nor Debian 12's archive changed since its last pass.
#
# usage: debs_under_umask.sh SOURCE_DIR OUT DEB...
#   OUT is where release_debs built the packages (DEB...); the package built
#   again goes to OUT/umask-077/
set -euo pipefail

SOURCE=$(cd "$1" && pwd) OUT=$2
shift 2
DEBS=("$@")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../support/unchanged_since_pass.sh"
source "$SOURCE/scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for deb in "${DEBS[@]}"; do
    [ -f "$deb" ] || fail "no package $deb (the release_debs check builds it)"
done
STATE=$(archive_state bookworm) || fail "Debian's archive is out of reach ($DEBIAN_MIRROR)"
STAMP=$OUT/umask-checked
DIGEST=$( { inputs_digest "$SOURCE" "${BASH_SOURCE[0]}" "${DEBS[@]}" -- mmdebstrap bwrap ar; echo "$STATE"; } \
          | sha256sum | cut -d' ' -f1)
skip_if_unchanged "$STAMP" "$DIGEST"

# Every entry of every package: folders drwxr-xr-x, files -rw-r--r-- or
# -rwxr-xr-x, links as links are, all root's.
for deb in "${DEBS[@]}"; do
    name=$(basename "$deb")
    odd=$( { dpkg-deb --contents "$deb"; dpkg-deb --ctrl-tarfile "$deb" | tar -tv; } \
           | grep -Ev '^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx) root/root ' || true)
    [ -z "$odd" ] || { echo "$odd" >&2; fail "$name holds entries with other modes or owners than Debian's"; }
    odd=$(ar tv "$deb" | grep -v '^rw-r--r-- 0/0 ' || true)
    [ -z "$odd" ] || { echo "$odd" >&2; fail "$name's own members are not 0644 and root's"; }
    echo "$name: every folder 0755, every file 0644 or 0755, its members 0644"
done

# The amd64 package again, from a new tree, as the release builds it, under umask 077.
release=""
for deb in "${DEBS[@]}"; do
    [ "$(dpkg-deb -f "$deb" Architecture)" != amd64 ] || release=$deb
done
[ -n "$release" ] || fail "no amd64 package among ${DEBS[*]}"
AGAIN=$OUT/umask-077
rm -rf "$AGAIN"
echo "Building the amd64 package again under umask 077 in $AGAIN"
again=$( (umask 077 && bash "$SOURCE/scripts/debian-packages.sh" "$AGAIN" bookworm-amd64) | tail -n 1) \
    || fail "the amd64 package did not build under umask 077"
if ! cmp "$release" "$again"; then
    diff <(dpkg-deb --contents "$release") <(dpkg-deb --contents "$again") >&2 || true
    diff <(ar tv "$release") <(ar tv "$again") >&2 || true
    fail "built under umask 077, the amd64 package has other bytes than the release's"
fi
echo "Built under umask 077, $(basename "$again") has the release's bytes: $(sha256sum <"$again" | cut -c1-16)"
record_pass "$STAMP" "$DIGEST"
