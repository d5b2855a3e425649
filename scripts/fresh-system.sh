#!/usr/bin/env bash
# Runs the test command as a new user would, in a fresh minimal Debian system:
# makes one of release SUITE (bookworm, trixie, testing…) with mmdebstrap,
# clones this tree's HEAD into it, runs `bash scripts/test.sh [--all]` there as
# root in a clean environment, and prints what apt installed (packages,
# download, disk, time) and the tests' summary. Run as root; the system and
# its mounts are gone afterwards.
#   MIRROR=URL  the Debian mirror (default http://deb.debian.org/debian)
set -euo pipefail

usage() { echo "usage: $0 SUITE [--all]   (as root; SUITE: bookworm, trixie, testing…)" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
SUITE=$1
TEST_ARGS=()
[ $# -eq 1 ] || { [ "$2" = --all ] || usage; TEST_ARGS=(--all); }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (mmdebstrap, chroot, mounts)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MIRROR=${MIRROR:-http://deb.debian.org/debian}
COMMIT=$(git -C "$ROOT" rev-parse HEAD)
SYSTEM=$(mktemp -d /var/tmp/fresh-system.XXXXXX)
LOG=$SYSTEM.log
cleanup() {
    # The run's mounts live in its own mount namespace and mmdebstrap takes
    # its own down; check anyway before removing the system.
    if grep -q " $SYSTEM/" /proc/mounts; then
        echo "$0: something is still mounted under $SYSTEM; not removing it" >&2
    else
        rm -rf "$SYSTEM" "$LOG"
    fi
}
trap cleanup EXIT

# Shows each line of the run, and logs it stamped with the second it arrived,
# for the timings.
stamp() {
    while IFS= read -r line; do
        printf '%s\n' "$line"
        printf '%(%s)T %s\n' -1 "$line" >&3
    done 3>"$LOG"
}

echo "== Debian $SUITE from $MIRROR, commit ${COMMIT:0:12}, in $SYSTEM"
start=$SECONDS
# A snapshot mirror serves testing with an expired Release file: this
# throwaway system accepts it (the option stays in its apt configuration, so
# test.sh's own apt-get sees it too). A user's system never needs it.
mmdebstrap --quiet --variant=apt --include=git,ca-certificates \
           --aptopt='Acquire::Check-Valid-Until "false"' \
           "$SUITE" "$SYSTEM" "deb $MIRROR $SUITE main"
base=$((SECONDS - start))
echo "== base system made in $base s"
cp /etc/resolv.conf "$SYSTEM/etc/resolv.conf"
git clone --quiet "$ROOT" "$SYSTEM/root/morvane"
git -C "$SYSTEM/root/morvane" checkout --quiet "$COMMIT"

# A private mount and process namespace: /proc, /sys, /dev and a private /tmp
# for the run, and every process the tests leave behind ends with it. The
# system is a mount of its own, so that bubblewrap can run in it (it makes
# its root a mount).
start=$SECONDS
set +e
unshare --mount --pid --fork --kill-child bash -c '
    set -e
    mount --bind "$1" "$1"
    mount -t proc proc "$1/proc"
    mount --rbind /sys "$1/sys"
    mount --rbind /dev "$1/dev"
    mount -t tmpfs tmpfs "$1/tmp"
    mount -t tmpfs tmpfs "$1/run"
    shift
    exec chroot "$@"' bash "$SYSTEM" "$SYSTEM" \
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    bash -c 'cd /root/morvane && bash scripts/test.sh "$@"' bash "${TEST_ARGS[@]}" 2>&1 \
    | stamp
status=${PIPESTATUS[0]}
set -e
took=$((SECONDS - start))

# apt's time: from "Installing:" to the next line that is not apt's (CMake's).
apt_time=$(awk '/^[0-9]+ Installing:/ { t = $1 }
                t && /^[0-9]+ -- / { print $1 - t " s"; exit }' "$LOG")
echo
echo "== Debian $SUITE, commit ${COMMIT:0:12}: bash scripts/test.sh ${TEST_ARGS[*]}"
echo "packages: $(grep -o '[0-9]* newly installed' "$LOG" || echo none)"
echo "download: $(sed -n 's/^[0-9]* Need to get //p' "$LOG")"
echo "disk:     $(sed -n 's/^[0-9]* After this operation, //p' "$LOG")"
echo "apt:      ${apt_time:-?} (update, download and install)"
echo "run:      $took s in all, exit status $status (base system: $base s before)"
# CTest's count, the tests that failed and those left out, and its time.
sed -n '/tests passed, /p; /The following tests FAILED/,/^[0-9]* [^\t]/p; /left out/,/^[0-9]* [^ ]/p
        /Total Test time/p' "$LOG" | cut -d' ' -f2-
exit "$status"
