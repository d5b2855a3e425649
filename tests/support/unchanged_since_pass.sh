# Sourced by the checks that build a tree of their own (package, multi-config,
# clang/libc++, Windows): they reuse that tree, and skip altogether when
# nothing that decides their result changed since their last pass.
#
#   inputs_digest SOURCE_DIR FILE... [-- TOOL...]
#       prints a digest of what the check is built from: the program's sources
#       (all but tests/ and bench/, which those trees do not build; symbolic
#       links by their targets), the given files (the check itself, its
#       helpers, any tests it builds), the compilers and flags taken from the
#       environment, each TOOL it runs (where PATH finds it, which file that
#       is, and what its --version says; cmake, ctest and the C and C++
#       compilers are always in) and the installed packages
#   skip_if_unchanged STAMP DIGEST
#       exits 77, which CTest reports as skipped, if STAMP holds DIGEST
#   record_pass STAMP DIGEST
#       called last, once every check passed
#
# MORVANE_RECHECK=1 in the environment runs the checks anyway.

SKIPPED_WHEN_UNCHANGED=77

# One line per tool: the name, where PATH finds it, the real file behind it
# with its size and time, and the first line of what it says about its version.
describe_tool() {
    local tool=$1 found real
    if ! found=$(command -v "$tool"); then
        echo "$tool: not found"
        return
    fi
    real=$(readlink -f "$found")
    echo "$tool: $found -> $real $(stat -Lc '%s %Y' "$real" 2>/dev/null)" \
         "$(timeout 20 "$found" --version </dev/null 2>&1 | head -n1)"
}

inputs_digest() {
    local source=$1 files=() tools=(cmake ctest "${CC:-cc}" "${CXX:-c++}")
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    tools+=("$@")
    {
        (cd "$source" && find . \( -path ./.git -o -path ./build -o -path ./tests -o -path ./bench \) -prune \
                              -o \( -type f -o -type l \) -print0 | LC_ALL=C sort -z \
            | while IFS= read -r -d '' file; do
                  if [ -L "$file" ]; then echo "link $file -> $(readlink "$file")"; else sha256sum "$file"; fi
              done)
        [ ${#files[@]} -eq 0 ] || sha256sum "${files[@]}"
        local variable
        for variable in CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_TOOLCHAIN_FILE; do
            echo "$variable=${!variable-(unset)}"
        done
        local tool
        for tool in "${tools[@]}"; do describe_tool "$tool"; done
        # Another compiler, Qt, lintian or AppStream may judge the same sources differently.
        if command -v dpkg-query >/dev/null; then
            dpkg-query -W -f='${Package} ${Version}\n'
        fi
    } | sha256sum | cut -d' ' -f1
}

skip_if_unchanged() {
    local stamp=$1 digest=$2
    if [ "${MORVANE_RECHECK:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ]; then
        echo "SKIPPED: nothing this check is built from changed since its last pass (sources, the check's"
        echo "own scripts, compilers and flags, tool versions, installed packages)."
        echo "To check again anyway: MORVANE_RECHECK=1, or remove $stamp"
        exit "$SKIPPED_WHEN_UNCHANGED"
    fi
    rm -f "$stamp"
}

record_pass() {
    echo "$2" >"$1"
}
