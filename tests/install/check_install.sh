#!/usr/bin/env bash
# Installs the built program into a scratch root, checks what a desktop
# needs of it, starts it from there under a private X server, and builds
# the Debian package.
# Usage: check_install.sh BUILD_DIR APP_ID
set -euo pipefail

BUILD=$1
APP_ID=$2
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

# The install tree.
DESTDIR="$WORK/root" cmake --install "$BUILD" --prefix /usr >/dev/null
ROOT="$WORK/root/usr"
for file in bin/morvane-rom-hacker \
            "share/applications/$APP_ID.desktop" \
            "share/icons/hicolor/32x32/apps/$APP_ID.png" \
            "share/icons/hicolor/48x48/apps/$APP_ID.png"; do
    [ -f "$ROOT/$file" ] || fail "not installed: $file"
done
[ -x "$ROOT/bin/morvane-rom-hacker" ] || fail "the program is not executable"
for size in 32 48; do
    identify -format '%wx%h' "$ROOT/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png" | grep -qx "${size}x${size}" \
        || fail "the ${size}x${size} icon has another size"
done

DESKTOP="$ROOT/share/applications/$APP_ID.desktop"
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=morvane-rom-hacker' "$DESKTOP" || fail "Exec must name the program and take no file"
grep -qx "Icon=$APP_ID" "$DESKTOP" || fail "Icon must be the application id"

# The installed program starts and maps its window, found by its title.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$WORK/display")"
[ "$DISPLAY" != ":" ] || fail "Xvfb did not start"
export DISPLAY
env -u QT_QPA_PLATFORM "$ROOT/bin/morvane-rom-hacker" >"$WORK/program.log" 2>&1 &
APP=$!
PIDS+=("$APP")
timeout 20 xdotool search --sync --onlyvisible --pid "$APP" --name '^MORVANE GB ROM SIMPLE HACKER$' >/dev/null \
    || { cat "$WORK/program.log" >&2; fail "the installed program showed no window"; }
kill -0 "$APP" || fail "the installed program ended"
kill "$APP"

# The Debian package names what the program needs at run time.
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/package" >/dev/null
DEB=$(ls "$WORK"/package/*.deb)
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-dejavu-extra; do
    grep -q "$package" <<<"$DEPENDS" || fail "the package does not depend on $package: $DEPENDS"
done
CONTENTS=$(dpkg-deb -c "$DEB")
for file in ./usr/bin/morvane-rom-hacker "./usr/share/applications/$APP_ID.desktop" \
            "./usr/share/icons/hicolor/48x48/apps/$APP_ID.png"; do
    grep -q " $file\$" <<<"$CONTENTS" || fail "the package lacks $file"
done
echo "install tree, desktop entry, icons, start-up and Debian package: all fine"
