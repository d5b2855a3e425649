#!/usr/bin/env bash
# Checks what users get: builds the program in Release (sanitizers off) in the
# Ninja Multi-Config tree that check_multi_config.sh builds, so that the
# Release build is done once for both (CTest runs that check first), installs it into a scratch root, checks the desktop entry, icons,
# AppStream metadata and manual page, builds the Debian package under umask
# 077 and finds its folders 0755, checks its copyright and changelog (in the
# package only), holds it to lintian and to what the program loads at run
# time, and starts the installed program under a private X server.
# Skipped when nothing changed since its last pass.
# Usage: check_install.sh SOURCE_DIR BUILD_DIR APP_ID
set -euo pipefail

SOURCE=$1
BUILD=$2
APP_ID=$3
PACKAGE=morvane-rom-hacker
HERE=$(dirname "${BASH_SOURCE[0]}")
source "$HERE/../support/unchanged_since_pass.sh"
XSESSION=$HERE/../support/xsession.py
STAMP=$BUILD/package-checks-passed
DIGEST=$(inputs_digest "$SOURCE" "${BASH_SOURCE[0]}" "$XSESSION" \
                       -- ninja cpack dpkg-shlibdeps lintian appstreamcli desktop-file-validate man objdump)
skip_if_unchanged "$STAMP" "$DIGEST"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The Release configuration, configured as check_multi_config.sh does; an
# incremental build, nothing to do when that check has just built it.
cmake -G "Ninja Multi-Config" -S "$SOURCE" -B "$BUILD" -DMORVANE_SANITIZE=OFF -DMORVANE_TESTS=OFF \
      -DMORVANE_BENCH=OFF >"$WORK/build.log" 2>&1 \
    && cmake --build "$BUILD" --config Release -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >>"$WORK/build.log" 2>&1 \
    || { cat "$WORK/build.log" >&2; fail "the Release tree did not build"; }

# The install tree: a plain install, as on any system, with the licence and
# without Debian's own files, which only the package carries.
DESTDIR="$WORK/root" cmake --install "$BUILD" --config Release --prefix /usr >/dev/null
ROOT="$WORK/root/usr"
DOC="share/doc/$PACKAGE"
ICON_SIZES=(32 48 64 128)
ICONS=()
for size in "${ICON_SIZES[@]}"; do ICONS+=("share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"); done
for file in "bin/$PACKAGE" \
            "share/applications/$APP_ID.desktop" \
            "${ICONS[@]}" \
            "share/metainfo/$APP_ID.metainfo.xml" \
            "share/man/man1/$PACKAGE.1.gz" \
            "$DOC/LICENSE" "$DOC/FONT-LICENSE"; do
    [ -f "$ROOT/$file" ] || fail "not installed: $file"
done
[ -x "$ROOT/bin/$PACKAGE" ] || fail "the program is not executable"
for size in "${ICON_SIZES[@]}"; do
    identify -format '%wx%h' "$ROOT/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png" | grep -qx "${size}x${size}" \
        || fail "the ${size}x${size} icon has another size"
done
for file in "$DOC/copyright" "$DOC/changelog.gz"; do
    [ ! -e "$ROOT/$file" ] || fail "a plain install holds the Debian-only $file"
done
cmp -s "$SOURCE/LICENSE" "$ROOT/$DOC/LICENSE" || fail "the installed LICENSE differs from the source's"
# The font inside the program comes with its licences' notices.
for notice in 'Copyright (c) 2003 by Bitstream, Inc.' 'Copyright (c) 2006 by Tavmjong Bah.' \
              'shall be included in all copies'; do
    grep -qF "$notice" "$ROOT/$DOC/FONT-LICENSE" || fail "FONT-LICENSE lacks: $notice"
done

DESKTOP="$ROOT/share/applications/$APP_ID.desktop"
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate rejects the desktop entry"
grep -qx "Exec=$PACKAGE" "$DESKTOP" || fail "Exec must name the program and take no file"
grep -qx "Icon=$APP_ID" "$DESKTOP" || fail "Icon must be the application id"

# AppStream: valid with no error or warning, alone and together with the
# desktop entry and icons it points to (info notes are printed, not failed).
# One exception: AppStream 1.0 warns that there is no homepage URL
# (url-homepage-missing). The program has no public homepage and a made-up
# address would be false, so that one tag, and only where the validator knows
# it (0.16 does not), is lowered to a note; lintian carries the same override.
METAINFO="$ROOT/share/metainfo/$APP_ID.metainfo.xml"
for check in "validate --no-net $METAINFO" "validate-tree --no-net $WORK/root"; do
    # shellcheck disable=SC2086
    appstreamcli $check >"$WORK/appstream.log" 2>&1 || true
    if grep -q 'url-homepage-missing' "$WORK/appstream.log"; then
        # shellcheck disable=SC2086
        appstreamcli $check --override=url-homepage-missing=info >"$WORK/appstream.log" 2>&1 || true
    fi
    cat "$WORK/appstream.log"
    ! grep -qE '^(E|W):' "$WORK/appstream.log" || fail "appstreamcli $check reports errors or warnings"
    grep -q 'Validation was successful' "$WORK/appstream.log" || fail "appstreamcli $check failed"
done
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$METAINFO" \
    || fail "the metainfo does not launch the installed desktop entry"
grep -q "<binary>$PACKAGE</binary>" "$METAINFO" || fail "the metainfo does not provide the installed program"

# The manual page renders without a warning from groff.
MANWIDTH=80 man --warnings -l "$ROOT/share/man/man1/$PACKAGE.1.gz" >"$WORK/man.txt" 2>"$WORK/man.err" \
    || fail "man cannot render the manual page"
[ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err" >&2; fail "groff warns about the manual page"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES 'EXIT STATUS'; do
    grep -qx "$section" "$WORK/man.txt" || fail "the manual page has no $section section"
done

# The package: built from this Release build, as the README and docs/packaging.md say, and unpacked.
# Under umask 077, which would make its folders drwx------ unless CPack sets them.
(umask 077 && cpack --config "$BUILD/CPackConfig.cmake" -C Release -G DEB -B "$WORK/package") >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log" >&2; fail "cpack -G DEB failed"; }
DEB=$(ls "$WORK"/package/*.deb)
odd=$(dpkg-deb --contents "$DEB" | grep '^d' | grep -v '^drwxr-xr-x ' || true)
[ -z "$odd" ] || { echo "$odd" >&2; fail "built under umask 077, the package holds folders that are not 0755"; }
dpkg-deb -x "$DEB" "$WORK/deb"
DEB_ROOT="$WORK/deb/usr"

# The copyright file is machine-readable (DEP-5) and says what LICENSE says.
COPYRIGHT="$DEB_ROOT/$DOC/copyright"
[ -f "$COPYRIGHT" ] || fail "the package lacks $DOC/copyright"
head -n1 "$COPYRIGHT" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the DEP-5 format"
grep -qx 'License: MIT' "$COPYRIGHT" || fail "the copyright file does not name the MIT licence"
holder=$(sed -n 's/^Copyright (c) //p' "$SOURCE/LICENSE")
grep -qx "Copyright: $holder" "$COPYRIGHT" || fail "the copyright file does not name the holder in LICENSE: $holder"

VERSION=$(dpkg-deb -f "$DEB" Version)
zcat "$DEB_ROOT/$DOC/changelog.gz" | head -n1 | grep -q "^$PACKAGE ($VERSION) " \
    || fail "the changelog's latest entry is not version $VERSION"
[ "$(dpkg-deb -f "$DEB" Section)" = utils ] || fail "the section is not utils"

# lintian: no error and no warning (info notes are printed, not failed). The
# package overrides one tag, the AppStream exception above, and only for a
# lintian that knows it: older ones reject an override of an unknown tag.
OVERRIDES="$DEB_ROOT/share/lintian/overrides/$PACKAGE"
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    overrides=$(grep -v '^#' "$OVERRIDES" | grep .) || fail "the package carries no lintian overrides"
    [ "$overrides" = "$PACKAGE: appstream-metadata-validation-failed" ] \
        || fail "the package overrides lintian tags besides the AppStream homepage exception: $overrides"
else
    [ ! -e "$OVERRIDES" ] || fail "the package overrides a tag this lintian does not know"
fi
lintian_status=0
lintian --display-info --fail-on error,warning "$DEB" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$WORK/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"
! grep -q 'hardening-' "$WORK/lintian.log" || fail "lintian finds the program not fully hardened"

# Depends: the package of every library the program links (its NEEDED entries,
# as this system resolves them; package names differ between releases, e.g.
# libqt6core6 and libqt6core6t64), no sanitizer runtime, the package holding
# the X11 platform plugin, which Qt loads at run time, and no font package:
# the window's font is inside the program. The Wayland plugin is recommended.
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
depends_on() { tr ',|' '\n\n' <<<"$DEPENDS" | sed 's/^ *//; s/ .*//' | grep -qx "$1"; }
# The package owning a file; dpkg may know it under /lib rather than /usr/lib
# (merged /usr) and by either name when it is a symbolic link.
owner() {
    local real candidate
    real=$(realpath "$1")
    for candidate in "$1" "${1#/usr}" "$real" "${real#/usr}"; do
        dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n1 | cut -d: -f1 | grep . && return 0
    done
    return 1
}
LIBRARIES=$(ldd "$DEB_ROOT/bin/$PACKAGE")
needed=$(objdump -p "$DEB_ROOT/bin/$PACKAGE" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || fail "objdump finds no linked library in the program"
for library in $needed; do
    path=$(awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }' <<<"$LIBRARIES")
    [ -n "$path" ] && [ -e "$path" ] || fail "the program's library $library is not found: $LIBRARIES"
    package=$(owner "$path") || fail "no package holds $path, the program's $library"
    depends_on "$package" || fail "the package does not depend on $package, which holds $library: $DEPENDS"
done
! grep -qE 'lib(a|ub|l|t)san' <<<"$DEPENDS" || fail "the package depends on a sanitizer runtime: $DEPENDS"
plugin=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' | head -n1 | cut -d: -f1)
depends_on "$plugin" || fail "the X11 platform plugin's package $plugin is not in Depends: $DEPENDS"
! grep -qE '(^|[ ,])(fonts|ttf)-' <<<"$DEPENDS" || fail "the package depends on a font package: $DEPENDS"
[ "$(dpkg-deb -f "$DEB" Recommends)" = qt6-wayland ] || fail "qt6-wayland is not recommended"
# The package holds the plain install's files, but Debian's copyright file in
# place of LICENSE (lintian: extra-license-file), and the changelog.
for file in "bin/$PACKAGE" "share/applications/$APP_ID.desktop" "${ICONS[@]}" \
            "share/metainfo/$APP_ID.metainfo.xml" "share/man/man1/$PACKAGE.1.gz" "$DOC/changelog.gz"; do
    [ -f "$DEB_ROOT/$file" ] || fail "the package lacks $file"
done
for file in LICENSE FONT-LICENSE; do
    [ ! -e "$DEB_ROOT/$DOC/$file" ] || fail "the package holds $DOC/$file besides its copyright file"
done

# The installed program starts and maps its window, found by its title.
read -r xvfb DISPLAY < <(python3 "$XSESSION" "$WORK/xvfb.log" 800x600x24) || fail "Xvfb did not start"
PIDS+=("$xvfb")
export DISPLAY
env -u QT_QPA_PLATFORM "$ROOT/bin/$PACKAGE" >"$WORK/program.log" 2>&1 &
APP=$!
PIDS+=("$APP")
timeout 20 xdotool search --sync --onlyvisible --pid "$APP" --name '^MORVANE GB ROM SIMPLE HACKER$' >/dev/null \
    || { cat "$WORK/program.log" >&2; fail "the installed program showed no window"; }
kill -0 "$APP" || fail "the installed program ended"
kill "$APP"

record_pass "$STAMP" "$DIGEST"
echo "Release build, install tree, desktop entry, AppStream, manual page, copyright, changelog,"
echo "lintian-clean Debian package with its run-time Depends, and start-up: all fine"
