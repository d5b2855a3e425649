# Sourced by the runners of the window tests under a compositor.
#
#   watch_test_program PID OUTPUT
# Waits for the test program PID, whose output goes to OUTPUT, to end. One
# that printed QtTest's last line and has not ended 20 seconds later is stuck
# on its way out: its threads' stacks are shown, it is killed, and stuck=1.
watch_test_program() {
    stuck=0
    after_last_test=0
    while kill -0 "$1" 2>/dev/null; do
        if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$2"; then
            after_last_test=$((after_last_test + 1))
            if [ "$after_last_test" -ge 200 ]; then
                stuck=1
                if command -v gdb >/dev/null; then
                    gdb -p "$1" -batch -ex 'thread apply all bt 8' 2>/dev/null | grep -E '^(Thread|#)' >&2
                fi
                kill -9 "$1" 2>/dev/null
                return
            fi
        fi
        sleep 0.1
    done
}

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
