#!/usr/bin/env bash
# The program for ARM Linux (arm64 or armhf), cross-built against a sysroot of
# Debian's packages for that architecture (scripts/cross-linux.sh), in TREE:
#   build    makes the sysroot if needed and builds the program, its tests
#            and its .deb in TREE, incrementally
#   tests    runs TREE's tests under qemu-user: core, window (offscreen and
#            on Weston), emulator, end-to-end (the program in a private X
#            server, screenshots in TREE/e2e-screenshots) and the window's
#            picture, the same size as the README's (TREE/docs/window.png)
#   package  the .deb: its architecture, a Depends line with the package of
#            every library the program links, lintian, and apt resolving it
#            against the architecture's own archive on an empty system
# Each skips when nothing it is built from changed since its last pass: the
# sources and tests, the sysroot's packages, the cross compiler and the tools
# it runs (MORVANE_RECHECK=1 runs it anyway).
#
# usage: arm_checks.sh build|tests|package ARCH SOURCE_DIR TREE
set -euo pipefail

CHECK=$1 ARCH=$2 SOURCE=$(cd "$3" && pwd) TREE=$4
PACKAGE=morvane-rom-hacker
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../support/unchanged_since_pass.sh"
source "$SOURCE/scripts/common.sh"
[ "$ARCH" != amd64 ] && debian_arch "$ARCH" || { echo "unknown architecture $ARCH" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The sysroot, made first if needed (the build check makes it, the others find it).
SYSROOT=$(bash "$SOURCE/scripts/cross-linux.sh" "$ARCH" --sysroot | tail -n1)
[ -f "$SYSROOT/packages.txt" ] || fail "no sysroot for $ARCH"
mapfile -d '' TEST_FILES < <(find "$SOURCE/tests" -type f -print0 | LC_ALL=C sort -z)
DIGEST=$(inputs_digest "$SOURCE" "${TEST_FILES[@]}" "$SYSROOT/packages.txt" \
                       -- "$TRIPLET-g++" "$QEMU" mmdebstrap cpack dpkg-shlibdeps lintian apt-get)
STAMP=$TREE/$CHECK-check-passed
skip_if_unchanged "$STAMP" "$DIGEST"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

check_build() {
    bash "$SOURCE/scripts/cross-linux.sh" "$ARCH" "$TREE" -DMORVANE_TESTS=ON >"$WORK/deb"
    file "$TREE/$PACKAGE" | grep -q "ELF .*$( [ "$ARCH" = arm64 ] && echo aarch64 || echo 'ARM, EABI5')" \
        || fail "the program is not built for $ARCH: $(file "$TREE/$PACKAGE")"
    echo "Built for $ARCH: $(file -b "$TREE/$PACKAGE" | cut -d, -f1-2) and $(cat "$WORK/deb")"
}

check_tests() {
    [ -f "$TREE/CTestTestfile.cmake" ] || fail "no tests in $TREE (the ${ARCH}_build check makes them)"
    local status=0
    # Every test runs now, none skipped as unchanged since a pass of its own:
    # the counts below are of this run's passes.
    MORVANE_RECHECK=1 ctest --test-dir "$TREE" --output-on-failure -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
          >"$WORK/ctest.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { cat "$WORK/ctest.log" >&2; fail "tests fail on $ARCH under qemu-user"; }
    grep -E '^[0-9]+% tests passed|Not Run|Skipped|Disabled' "$WORK/ctest.log" || true
    # Each test's result as the run printed it ("3/59 Test #3: NAME .....   Passed"),
    # counted for each label's tests; a label none of whose tests passed fails.
    sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) \.+ *\**([A-Za-z][A-Za-z ]*[a-z]).*/\1 \2/p' \
        "$WORK/ctest.log" >"$WORK/results"
    local label passed
    for label in core window wayland emulator e2e docs; do
        ctest --test-dir "$TREE" -N -L "^$label\$" | sed -n 's/^ *Test *#[0-9]*: //p' >"$WORK/$label"
        [ -s "$WORK/$label" ] || fail "no $label test in the $ARCH tree"
        passed=$(awk -v qemu="$QEMU" 'NR == FNR { result[$1] = substr($0, length($1) + 2); next }
                      { tests++; if (result[$1] == "Passed") passed++
                        else others = others sprintf(", %s (%s)", $1, $1 in result ? result[$1] : "not run") }
                      END { printf "%d of %d passed under %s", passed, tests, qemu
                            if (others) printf "; not passed: %s", substr(others, 3) }' "$WORK/results" "$WORK/$label")
        echo "$label: $passed"
        [[ $passed != "0 of "* ]] || fail "no $label test passed on $ARCH"
    done
    echo "Left out by design under emulation: open_and_save_touch_only_eight_bytes (strace would see the" \
         "emulator's own calls on the image, not only the program's)"
}

# The package of FILE (a path in the target's system) in the sysroot's file lists.
owner() {
    local candidate real
    real=$(realpath -m --relative-base="$SYSROOT" "$SYSROOT$1")   # the file behind its links, in the sysroot
    # dpkg may know it under /lib rather than /usr/lib, and by either name.
    for candidate in "$1" "${1#/usr}" "/$real" "/${real#usr/}"; do
        awk -v path="$candidate" '$2 == path { print $1; found = 1; exit } END { exit !found }' \
            "$SYSROOT/files.txt" && return 0
    done
    return 1
}

check_package() {
    local deb
    deb=$(realpath "$TREE"/${PACKAGE}_*_"$ARCH".deb 2>/dev/null) || fail "no $ARCH .deb in $TREE (the ${ARCH}_build check makes it)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$ARCH" ] || fail "$deb is for $(dpkg-deb -f "$deb" Architecture)"
    dpkg-deb -x "$deb" "$WORK/deb"
    file "$WORK/deb/usr/bin/$PACKAGE" | grep -q 'stripped$' && ! file "$WORK/deb/usr/bin/$PACKAGE" | grep -q 'not stripped' \
        || fail "the packaged program is not stripped: $(file "$WORK/deb/usr/bin/$PACKAGE")"

    # Depends: the package of every library the program links, found in the
    # sysroot as the target's dynamic loader would, no sanitizer runtime, the
    # X11 platform plugin's package, no font package; qt6-wayland recommended.
    local depends needed library path package plugin
    depends=$(dpkg-deb -f "$deb" Depends)
    depends_on() { tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx "$1"; }
    needed=$("$TRIPLET-objdump" -p "$WORK/deb/usr/bin/$PACKAGE" | awk '$1 == "NEEDED" { print $2 }')
    [ -n "$needed" ] || fail "objdump finds no linked library in the program"
    for library in $needed; do
        path=""
        for dir in /usr/lib/$TRIPLET /lib/$TRIPLET /usr/lib /lib; do
            [ -e "$SYSROOT$dir/$library" ] && { path=$dir/$library; break; }
        done
        [ -n "$path" ] || fail "the program's library $library is not in the sysroot"
        package=$(owner "$path") || fail "no package in the sysroot holds $path, the program's $library"
        depends_on "$package" || fail "the package does not depend on $package, which holds $library: $depends"
    done
    ! grep -qE 'lib(a|ub|l|t)san' <<<"$depends" || fail "the package depends on a sanitizer runtime: $depends"
    plugin=$(owner "/usr/lib/$TRIPLET/qt6/plugins/platforms/libqxcb.so") || fail "no package holds the X11 platform plugin"
    depends_on "$plugin" || fail "the X11 platform plugin's package $plugin is not in Depends: $depends"
    ! grep -qE '(^|[ ,])(fonts|ttf)-' <<<"$depends" || fail "the package depends on a font package: $depends"
    [ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "qt6-wayland is not recommended"

    # lintian, as for the amd64 package: no error and no warning.
    local lintian_status=0
    lintian --display-info --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
    grep -v '^running with root privileges' "$WORK/lintian.log" || true
    [ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"
    ! grep -q 'hardening-' "$WORK/lintian.log" || fail "lintian finds the program not fully hardened"

    # Would Debian install it? apt, in a private configuration for the
    # architecture alone, with the archive's lists the sysroot was made from
    # and an empty system: everything it needs must resolve.
    : >"$WORK/status"
    mkdir -p "$WORK/apt-cache/archives/partial"
    cat >"$WORK/apt.conf" <<EOF
APT::Architecture "$ARCH";
APT::Architectures { "$ARCH"; };
Dir::State::status "$WORK/status";
Dir::State::Lists "$SYSROOT/var/lib/apt/lists";
Dir::Cache "$WORK/apt-cache";
Debug::NoLocking "true";
EOF
    local simulate=0
    APT_CONFIG=$WORK/apt.conf apt-get install --simulate --no-install-recommends "$deb" >"$WORK/apt.log" 2>&1 \
        || simulate=$?
    [ "$simulate" -eq 0 ] || { cat "$WORK/apt.log" >&2; fail "apt cannot install the $ARCH package on Debian"; }
    grep -q "^Inst $PACKAGE " "$WORK/apt.log" || { cat "$WORK/apt.log" >&2; fail "apt does not install $PACKAGE"; }
    echo "Architecture: $(dpkg-deb -f "$deb" Architecture)"
    echo "Depends: $depends"
    echo "apt-get install --simulate on an empty $ARCH system: $(grep -c '^Inst ' "$WORK/apt.log") packages:"
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p' "$WORK/apt.log" | tr '\n' ' ' | fold -s -w 110
    echo
}

"check_$CHECK"
record_pass "$STAMP" "$DIGEST"
