#!/usr/bin/env bash
# Every Debian package of the release under this system's lintian: no error
# and no warning (info notes are printed, not failed), none of the hardening
# flags missing. The project's overrides (packaging/lintian-overrides) hold
# for the tags this lintian knows; the packages, built in Debian roots with
# no lintian, carry none, and an older lintian never reports the others.
# Skipped when neither the packages, nor lintian, nor the overrides changed
# since its last pass.
#
# usage: debs_lintian.sh SOURCE_DIR STAMP DEB...
set -euo pipefail

SOURCE=$(cd "$1" && pwd) STAMP=$2
shift 2
DEBS=("$@")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../support/unchanged_since_pass.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for deb in "${DEBS[@]}"; do
    [ -f "$deb" ] || fail "no package $deb (the release_debs check builds it)"
done
OVERRIDES=$SOURCE/packaging/lintian-overrides
DIGEST=$(inputs_digest --no-sources "${BASH_SOURCE[0]}" "$OVERRIDES" "${DEBS[@]}" -- lintian lintian-explain-tags)
skip_if_unchanged "$STAMP" "$DIGEST"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# "package: tag" lines; lintian rejects an override of a tag it does not know.
overridden=()
while read -r _ tag _; do
    if lintian-explain-tags "$tag" >/dev/null 2>&1; then
        overridden+=("$tag")
    else
        echo "This lintian knows no tag $tag: its override is left out"
    fi
done < <(grep -v '^#' "$OVERRIDES" | grep .)
suppress=()
[ ${#overridden[@]} -eq 0 ] || suppress=(--suppress-tags "$(IFS=,; echo "${overridden[*]}")")

failed=()
for deb in "${DEBS[@]}"; do
    name=$(basename "$deb")
    status=0
    lintian --display-info --fail-on error,warning "${suppress[@]}" "$deb" >"$WORK/lintian.log" 2>&1 || status=$?
    echo "lintian $(lintian --version | cut -d' ' -f2) on $name:"
    grep -v '^running with root privileges' "$WORK/lintian.log" | sed 's/^/  /' || true
    if [ "$status" -ne 0 ]; then
        failed+=("$name: errors or warnings")
    elif grep -q 'hardening-' "$WORK/lintian.log"; then
        failed+=("$name: not fully hardened")
    fi
done
[ ${#failed[@]} -eq 0 ] || fail "lintian: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')"
echo "All ${#DEBS[@]} packages pass lintian with no error and no warning"
record_pass "$STAMP" "$DIGEST"
