#!/usr/bin/env bash
# The release's Debian packages (scripts/debian-packages.sh) into OUT, for the
# deb_*_on_debian* checks. Skipped when neither the program's sources and
# scripts, nor Debian's archive for the two releases, changed since its last
# pass (the packages are in OUT then).
#
# usage: build_debs.sh SOURCE_DIR OUT
set -euo pipefail

SOURCE=$(cd "$1" && pwd) OUT=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../support/unchanged_since_pass.sh"
source "$SOURCE/scripts/common.sh"
state=$(archive_state bookworm && archive_state trixie) \
    || { echo "FAIL: Debian's archive is out of reach ($DEBIAN_MIRROR)" >&2; exit 1; }
mkdir -p "$OUT"
STAMP=$OUT/debs-built
DIGEST=$( { inputs_digest "$SOURCE" "${BASH_SOURCE[0]}" -- mmdebstrap bwrap; echo "$state"; } | sha256sum | cut -d' ' -f1)
skip_if_unchanged "$STAMP" "$DIGEST"
bash "$SOURCE/scripts/debian-packages.sh" "$OUT"
record_pass "$STAMP" "$DIGEST"
