#!/usr/bin/env bash
# The release's Debian packages take nothing of the builder's umask: in every
# one of them each folder is 0755 and each file 0644 or 0755, owned by root,
# and so are the package's own members (debian-binary, control.tar.gz,
# data.tar.gz: dpkg-deb writes them 0644); and each, built again from new
# trees under umask 077, has the same bytes as the release's. Skipped when
# neither the program's sources and scripts, nor the packages, nor Debian's
# archive changed since its last pass.
#
# usage: debs_under_umask.sh SOURCE_DIR OUT DEB...
#   OUT is where release_debs built the packages (DEB...); those built again
#   go to OUT/umask-077/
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
STATE=$(archive_state bookworm && archive_state trixie) || fail "Debian's archive is out of reach ($DEBIAN_MIRROR)"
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

# The packages again, from new trees, as the release builds them, under umask 077.
AGAIN=$OUT/umask-077
rm -rf "$AGAIN"
echo "Building the packages again under umask 077 in $AGAIN"
(umask 077 && bash "$SOURCE/scripts/debian-packages.sh" "$AGAIN" >/dev/null) \
    || fail "the packages did not build under umask 077"
for deb in "${DEBS[@]}"; do
    name=$(basename "$deb")
    again=$AGAIN/$name
    [ -f "$again" ] || fail "built again under umask 077, there is no $name"
    if ! cmp "$deb" "$again"; then
        diff <(dpkg-deb --contents "$deb") <(dpkg-deb --contents "$again") >&2 || true
        diff <(ar tv "$deb") <(ar tv "$again") >&2 || true
        fail "built under umask 077, $name has other bytes than the release's"
    fi
    echo "Built under umask 077, $name has the release's bytes: $(sha256sum <"$again" | cut -c1-16)"
done
record_pass "$STAMP" "$DIGEST"
