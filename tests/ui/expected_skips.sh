# Sourced by the runners of the window tests under a compositor.
#   skips_as_expected LIST OUTPUT
# The tests QtTest's OUTPUT reports skipped must be exactly those LIST names
# (lines Class::test(row)) for the test classes OUTPUT started; else the
# difference is shown and it fails.
skips_as_expected() {
    classes=$(sed -n 's/^\*\*\*\*\*\*\*\*\* Start testing of \([A-Za-z0-9_]*\) \*.*/\1/p' "$2")
    [ -n "$classes" ] || { echo "No test class started" >&2; return 1; }
    for class in $classes; do
        grep "^$class::" "$1"
    done | sort >"$2.skips-expected"
    grep -oP '^SKIP\s*: \K\w+::\w+\(.*?\)' "$2" | sort >"$2.skips-seen"
    if cmp -s "$2.skips-expected" "$2.skips-seen"; then
        rm -f "$2.skips-expected" "$2.skips-seen"
        return 0
    fi
    echo "The tests skipped are not those of $1 (< expected, > skipped):" >&2
    diff "$2.skips-expected" "$2.skips-seen" | grep '^[<>]' >&2
    rm -f "$2.skips-expected" "$2.skips-seen"
    return 1
}
