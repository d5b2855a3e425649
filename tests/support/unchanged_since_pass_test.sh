#!/usr/bin/env bash
# The skip rule of the heavy checks: a check that passed is skipped (exit 77)
# while nothing it is built from changed, and runs again as soon as one thing
# did: a source, a symbolic link, the check itself, a compiler or flag from the
# environment, or a tool it runs (another version, or another one first in PATH).
# A build folder inside the sources is not among them, whatever its name; a
# check that runs built programs reruns when their bytes change. Shell checks
# source the rule, the Python ones run it: both give the same answers.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

# A project of two files and a link, a check script, and a tool of our own in PATH.
mkdir -p "$WORK/src/core" "$WORK/bin" "$WORK/other-bin"
echo 'int main() {}' >"$WORK/src/core/a.cpp"
echo 'int b;' >"$WORK/src/core/b.cpp"
ln -s a.cpp "$WORK/src/core/link.cpp"
echo '# the check' >"$WORK/check.sh"
printf '#!/bin/sh\necho "faketool 1.0"\n' >"$WORK/bin/faketool"
printf '#!/bin/sh\necho "faketool 9.9 (another one)"\n' >"$WORK/other-bin/faketool"
# The installed packages, fixed: an apt run elsewhere on the machine must not
# change this test's digests.
printf '#!/bin/sh\necho "somepackage 1.0"\n' >"$WORK/bin/dpkg-query"
# The tools every digest asks, as quick stand-ins: the rule is the same, and
# two dozen digests do not start CMake and the compilers a hundred times.
for tool in cmake ctest cc c++; do
    printf '#!/bin/sh\necho "%s 1.0"\n' "$tool" >"$WORK/bin/$tool"
    chmod +x "$WORK/bin/$tool"
done
chmod +x "$WORK/bin/faketool" "$WORK/other-bin/faketool" "$WORK/bin/dpkg-query"
export PATH="$WORK/bin:$PATH"
unset MORVANE_RECHECK CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# What the check is built from, as it tells the rule.
INPUTS=("$WORK/src" "$WORK/check.sh" -- faketool)
# Runs the check's skip step in a subshell: prints "skipped" or "runs".
check() {
    (
        source "$HERE/unchanged_since_pass.sh"
        digest=$(inputs_digest "${INPUTS[@]}")
        skip_if_unchanged "$WORK/stamp" "$digest" >/dev/null
        echo runs
    )
    [ $? -eq 77 ] && echo skipped
}
pass() {
    ( source "$HERE/unchanged_since_pass.sh"
      record_pass "$WORK/stamp" "$(inputs_digest "${INPUTS[@]}")" )
}
# The same step as a Python check takes it, running the rule as a program.
check_by_running() {
    local digest
    digest=$(bash "$HERE/unchanged_since_pass.sh" digest "${INPUTS[@]}")
    bash "$HERE/unchanged_since_pass.sh" check "$WORK/stamp" "$digest" >/dev/null
    case $? in
        0) echo runs ;;
        77) echo skipped ;;
        *) echo "failed" ;;
    esac
}
pass_by_running() {
    bash "$HERE/unchanged_since_pass.sh" record "$WORK/stamp" \
        "$(bash "$HERE/unchanged_since_pass.sh" digest "${INPUTS[@]}")"
}
expect() {  # expect WHAT CASE [HOW]
    local got
    got=$(${3:-check})
    if [ "$got" = "$1" ]; then
        echo "ok: $2: $1"
    else
        echo "FAIL: $2: expected the check to say $1, it $got"
        failures=$((failures + 1))
    fi
}

expect runs "never passed"
pass
expect skipped "nothing changed since the pass"
MORVANE_RECHECK=1 expect runs "MORVANE_RECHECK=1"

# Each change, then a pass, so that the next case starts from a skip.
change_and_expect_run() {  # CASE COMMAND...
    local case=$1
    shift
    "$@"
    expect runs "$case"
    pass
    expect skipped "after passing again ($case)"
}
change_and_expect_run "a source changed" sh -c "echo '// x' >>'$WORK/src/core/b.cpp'"
change_and_expect_run "a symbolic link points elsewhere" ln -sfn b.cpp "$WORK/src/core/link.cpp"
change_and_expect_run "the check changed" sh -c "echo '# more' >>'$WORK/check.sh'"
change_and_expect_run "a tool's version changed" \
    sh -c "printf '#!/bin/sh\necho \"faketool 1.1\"\n' >'$WORK/bin/faketool'"
change_and_expect_run "a new source folder" sh -c "mkdir '$WORK/src/ui' && echo 'int c;' >'$WORK/src/ui/c.cpp'"

# Build folders inside the sources, made and then built again: the check is
# still skipped. A CMake tree whatever its name, and the usual names before
# CMake has written anything there.
for tree in out/arm64 core/build build-windows cmake-build-debug release-build; do
    mkdir -p "$WORK/src/$tree/CMakeFiles"
    echo 'int built;' >"$WORK/src/$tree/CMakeFiles/a.o"
done
echo '# cache' >"$WORK/src/out/arm64/CMakeCache.txt"
expect skipped "build folders made in the sources"
for tree in out/arm64 core/build build-windows cmake-build-debug release-build; do
    echo 'int rebuilt;' >"$WORK/src/$tree/CMakeFiles/a.o"
    ln -sfn CMakeFiles/a.o "$WORK/src/$tree/link.o"
done
expect skipped "build folders built again"
# A folder is a build folder by its cache, not by where it is: the sources
# around it still count.
change_and_expect_run "a source beside a build folder" sh -c "echo 'int d;' >'$WORK/src/out/d.cpp'"

# Run as a program, the rule gives the same answers.
expect skipped "nothing changed, asked by running the rule" check_by_running
echo '// y' >>"$WORK/src/core/b.cpp"
expect runs "a source changed, asked by running the rule" check_by_running
pass_by_running
expect skipped "after a pass recorded by running the rule"

# A check that runs a built program instead of building the sources: the
# program's bytes stand for them.
INPUTS=(--no-sources "$WORK/program" "$WORK/check.sh" -- faketool)
echo 'program 1' >"$WORK/program"
expect runs "a check of a built program that never passed"
pass
echo '// z' >>"$WORK/src/core/b.cpp"
expect skipped "a source changed, the program did not"
change_and_expect_run "the program was built anew" sh -c "echo 'program 2' >'$WORK/program'"
INPUTS=("$WORK/src" "$WORK/check.sh" -- faketool)
pass

export CXXFLAGS=-O3
expect runs "CXXFLAGS set in the environment"
pass
export CC=/nonexistent/cc
expect runs "another C compiler named by CC"
pass
export PATH="$WORK/other-bin:$PATH"
expect runs "another tool of that name first in PATH"

echo
if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "every change made the check run again"
