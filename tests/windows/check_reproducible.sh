#!/usr/bin/env bash
# Builds the Windows downloads again from scratch, in another folder and at
# another time than the windows checks' tree, from the same sources against
# the same Qt, and finds them the same to the byte: the program, the .zip and
# the installer have the SHA-256 that the tree's SHA256SUMS holds.
#
# usage: check_reproducible.sh SOURCE_ROOT TREE OTHER QT_PREFIX
#
# TREE is the tree tests/windows/build_program.sh built; the new build goes
# to OTHER/tree, made anew on each run and kept until the next for a look at
# what differs. Skipped when the sources, TREE's downloads and this check are
# the same as at its last pass.
set -euo pipefail
root=$(cd "$1" && pwd) tree=$2 other=$3 qt=$4
source "$root/tests/support/unchanged_since_pass.sh"
mkdir -p "$other"
stamp=$other/last-pass
digest=$(inputs_digest "$root" "$tree/SHA256SUMS" "${BASH_SOURCE[0]}")
skip_if_unchanged "$stamp" "$digest"

rm -rf "$other/tree"
bash "$root/scripts/windows-tree.sh" "$other/tree" "$qt" windows-packages
echo "SHA-256 of the downloads built in $tree:"
cat "$tree/SHA256SUMS"
echo "and built again in $other/tree:"
cat "$other/tree/SHA256SUMS"
if ! cmp -s "$tree/SHA256SUMS" "$other/tree/SHA256SUMS"; then
    while read -r _ name; do
        cmp -s "$tree/$name" "$other/tree/$name" ||
            echo "$name differs in $(cmp -l "$tree/$name" "$other/tree/$name" | wc -l) bytes" \
                 "(sizes $(stat -c %s "$tree/$name") and $(stat -c %s "$other/tree/$name"))" >&2
    done < "$tree/SHA256SUMS"
    echo "Two builds of the same sources against the same Qt differ." >&2
    exit 1
fi
(cd "$other/tree" && sha256sum --check --strict SHA256SUMS)
echo "The same bytes from both builds."
record_pass "$stamp" "$digest"
