#!/usr/bin/env bash
# The cache's one policy (scripts/common.sh), in a cache of stand-ins: a use
# prunes ready folders unused for 30 days and what makers that died left
# unfinished; it keeps recent folders, and prunes nothing while another run
# holds the lock, since that run's unfinished folder is alive.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CACHE_HOME=$WORK
CACHE=$WORK/morvane
failures=0

# A cache as a machine has it after a while.
fill() {
    rm -rf "$CACHE"
    mkdir -p "$CACHE"
    local name
    for name in in-use recent old old-but-just-made; do
        mkdir "$CACHE/$name" && touch "$CACHE/$name/.complete"
    done
    touch "$CACHE/recent/.last-used"
    touch -d '40 days ago' "$CACHE/old/.complete" "$CACHE/old/.last-used" "$CACHE/old-but-just-made/.last-used"
    mkdir "$CACHE/qt-1.0-mingw-x.partial" "$CACHE/work-qt-1.0-x"
    touch "$CACHE/a-failed.log"
}
# Lists what is left in the cache after running SCRIPT with common.sh sourced.
left_after() {
    bash -c 'source "$1/../../scripts/common.sh"; eval "$2"' bash "$HERE" "$1" >/dev/null
    (cd "$CACHE" && ls -A | grep -v '^\.lock$' | tr '\n' ' ')
}
expect() {
    local what=$1 expected=$2 got=$3
    if [ "$got" = "$expected" ]; then
        echo "ok: $what"
    else
        echo "FAILED: $what: left $got, expected $expected"
        failures=$((failures + 1))
    fi
}

fill
expect "a use prunes old and dead folders, keeps recent ones and logs" \
       "a-failed.log in-use old-but-just-made recent " "$(left_after 'cache_use "$CACHE/in-use"')"

fill
expect "a use under the lock prunes as well (a maker finishing)" \
       "a-failed.log in-use old-but-just-made recent " "$(left_after 'cache_lock; cache_use "$CACHE/in-use"; cache_unlock')"

fill
exec 8>"$CACHE/.lock"
flock 8                  # another run, making something
expect "while another run holds the lock nothing is pruned" \
       "a-failed.log in-use old old-but-just-made qt-1.0-mingw-x.partial recent work-qt-1.0-x " \
       "$(left_after 'cache_use "$CACHE/in-use"')"
exec 8>&-
[ -f "$CACHE/in-use/.last-used" ] && echo "ok: the use is marked all the same" \
    || { echo "FAILED: the use is not marked"; failures=$((failures + 1)); }

exit $((failures > 0))
