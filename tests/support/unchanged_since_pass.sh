# Sourced by the checks that build a tree of their own (install and package,
# multi-config): they reuse that tree, and skip their checks altogether when
# nothing that decides the result changed since their last pass.
#
#   inputs_digest SOURCE_DIR FILE...   prints a digest of the program's sources
#                                      (all but tests/ and bench/, which those
#                                      trees do not build), the given files (the
#                                      check itself) and the installed packages
#   skip_if_unchanged STAMP DIGEST     exits 0 with a note if STAMP holds DIGEST
#   record_pass STAMP DIGEST           called last, once every check passed
#
# MORVANE_RECHECK=1 in the environment runs the checks anyway.

inputs_digest() {
    local source=$1
    shift
    {
        (cd "$source" && find . \( -path ./.git -o -path ./build -o -path ./tests -o -path ./bench \) -prune \
                              -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
        sha256sum "$@"
        # Another compiler, Qt, lintian or AppStream may judge the same sources differently.
        if command -v dpkg-query >/dev/null; then
            dpkg-query -W -f='${Package} ${Version}\n'
        fi
    } | sha256sum | cut -d' ' -f1
}

skip_if_unchanged() {
    local stamp=$1 digest=$2
    if [ "${MORVANE_RECHECK:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ]; then
        echo "Nothing changed since the last pass (sources, this check, installed packages): skipped."
        echo "To check again anyway: MORVANE_RECHECK=1, or remove $stamp"
        exit 0
    fi
    rm -f "$stamp"
}

record_pass() {
    echo "$2" >"$1"
}
