#!/usr/bin/env bash
# Builds the static Qt for Windows (x86_64-w64-mingw32) that the Windows
# program and its tests are linked against, from Debian 13's own qt6-base
# source (with Debian's patches), inside the Debian 13 root of
# scripts/debian-root.sh: its MinGW-w64, CMake, and host Qt of the same
# version (moc, rcc, uic) build it, whatever Debian this machine runs.
#
# Only Core, Gui, Widgets and Test are built, with the windows, offscreen and
# minimal platform plugins and the modern Windows styles (Windows 11's, and
# the Vista one it falls back to before Windows 11), and the bundled zlib,
# pcre2, libpng, harfbuzz and double-conversion, optimized for size, without
# the parts of Qt the program does not use (FEATURES below). The patches in
# packaging/windows/qt are applied to the source first.
#
# Qt is configured for the prefix /opt/qt-windows, where every build in the
# root sees it (scripts/debian-root.sh trixie run --qt): that path, not the
# builder's, is what Qt compiles in, and the program's own qt.conf points Qt
# at the program's folder instead.
#
# Beside Qt, the prefix keeps what the downloads owe their users (prefix/source):
# Debian's source package as fetched (.dsc, original and Debian tarballs), the
# patches, and the configure line; and (prefix/attributions) Qt's licence
# texts and every qt_attribution.json with the licence files it names.
#
# The result goes to the cache (common.sh),
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/qt-<version>-mingw-<digest>
# where the digest covers this script's commands, the patches and the root's
# compilers and Qt: it is built again only when one of them changes. The last
# line printed on stdout is that prefix; everything else goes to stderr.
#
#   scripts/windows-qt.sh            build if needed, print the prefix
#   scripts/windows-qt.sh --prefix   print the prefix it would use, build nothing
#
#   MORVANE_QT_SOURCE  a folder holding Debian's source package to build
#                      instead of the root's (the .dsc and its tarballs, as
#                      the Qt source download of a release has them); its
#                      Qt must be the version of the root's host Qt
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2   # stdout is only for the prefix

TRIPLET=x86_64-w64-mingw32
IN_ROOT=(bash "$ROOT/scripts/debian-root.sh" trixie run)
if [ "${1:-}" = --prefix ]; then
    WINDOWS_ROOT=$(bash "$ROOT/scripts/debian-root.sh" trixie where)
else
    WINDOWS_ROOT=$(bash "$ROOT/scripts/debian-root.sh" trixie path)
fi
root_packages() {
    dpkg-query --admindir="$WINDOWS_ROOT/var/lib/dpkg" -W -f='${Package} ${Version}\n' "$@" 2>/dev/null || true
}
QT_DEB_VERSION=$(root_packages qt6-base-dev | cut -d' ' -f2)     # 6.8.2+dfsg-9+deb13u2
QT_VERSION=${QT_DEB_VERSION%%+*}                                 # 6.8.2
QT_VERSION=${QT_VERSION%%-*}
toolchain_id() {
    root_packages gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
                  binutils-mingw-w64-x86-64 qt6-base-dev-tools cmake ninja-build
}
SOURCE=${MORVANE_QT_SOURCE:-$WINDOWS_ROOT/usr/src/qt6-base}
DSC=$(ls "$(cd "$SOURCE" 2>/dev/null && pwd)"/qt6-base_*.dsc 2>/dev/null | head -n 1) || true
if [ -z "$DSC" ]; then
    echo "No Debian source package of qt6-base (qt6-base_*.dsc) in $SOURCE" >&2
    exit 1
fi
SOURCE=$(dirname "$DSC")
SOURCE_VERSION=$(sed -n 's/^Version: //p' "$DSC")
if [ -n "$QT_DEB_VERSION" ] && [ "${SOURCE_VERSION%%+*}" != "$QT_VERSION" ]; then
    echo "Qt's source $DSC is Qt ${SOURCE_VERSION%%+*}; the root's host Qt, which must be of the same" \
         "version, is $QT_VERSION" >&2
    exit 1
fi
# The script's comments are left out of the digest: editing them rebuilds nothing.
PATCHES=("$ROOT"/packaging/windows/qt/*.patch)
DIGEST=$( { grep -v '^[[:space:]]*#' "${BASH_SOURCE[0]}"; cat "${PATCHES[@]}" "$DSC"; echo "$QT_DEB_VERSION"; toolchain_id; } \
          | sha256sum | cut -c1-12)
PREFIX=$CACHE/qt-${QT_VERSION:-none}-mingw-$DIGEST

if [ "${1:-}" = --prefix ]; then
    echo "$PREFIX" >&3
    exit 0
fi
if [ -z "$QT_DEB_VERSION" ]; then
    echo "No qt6-base-dev in the root $WINDOWS_ROOT" >&2
    exit 1
fi
[ -f "$PREFIX/.complete" ] || cache_lock
if [ -f "$PREFIX/.complete" ]; then    # built before, or by the run we waited for
    cache_use "$PREFIX"
    echo "$PREFIX" >&3
    exit 0
fi

# Under the cache's lock: a work folder or a .partial prefix found here is a
# dead build's.
WORK=$CACHE/work-qt-$QT_VERSION-$DIGEST
FAILED_LOG=$CACHE/qt-$QT_VERSION-mingw-$DIGEST-failed.log
rm -rf "$WORK" "$PREFIX.partial" "$FAILED_LOG"
# A failed build leaves only its log behind, not its work folder.
fail() {
    local log=$1 what=$2
    tail -n 40 "$log"
    cp "$log" "$FAILED_LOG"
    rm -rf "$WORK" "$PREFIX.partial"
    echo "$what failed: $FAILED_LOG"
    exit 1
}
mkdir -p "$WORK/source" "$PREFIX.partial"
# In the root the work folder is /build and the prefix /opt/qt-windows.
RUN=("${IN_ROOT[@]}" --bind "$WORK=/build" --qt "$PREFIX.partial" --)
started=$(date +%s)

# --- The source: the root's, Debian's patches applied, then ours ---------------
for file in "$DSC" $(awk '/^Files:/ {on = 1; next} /^[^ ]/ {on = 0} on {print $3}' "$DSC"); do
    cp "$SOURCE/$(basename "$file")" "$WORK/source/"
done
"${RUN[@]}" sh -c 'dpkg-source -x /build/source/qt6-base_*.dsc /build/src' > "$WORK/unpack.log" 2>&1 \
    || fail "$WORK/unpack.log" "Unpacking Qt's source"
for patch in "${PATCHES[@]}"; do
    echo "Applying $(basename "$patch")"
    "${RUN[@]}" patch -d /build/src -p1 --forward --quiet < "$patch"
    cp "$patch" "$WORK/source/"
done
fetched=$(date +%s)

# --- The cross-build ----------------------------------------------------------
cat > "$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   $TRIPLET-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLET-g++-posix)
set(CMAKE_RC_COMPILER  $TRIPLET-windres)
set(CMAKE_AR     /usr/bin/$TRIPLET-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/$TRIPLET-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLET)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Two facts of Debian's source: the dfsg tarball leaves out src/3rdparty/wintab,
# so tablet events are off (or the build stops at wintab.h); and with Direct2D
# off the windows platform plugin still refers to the DirectWrite font
# database, so Direct2D stays on and only its 1.1 paint engine is off.
# Fonts are drawn through DirectWrite, Windows' own: no FreeType inside.
FEATURES=(
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
    -DFEATURE_accessibility=ON -DFEATURE_animation=ON -DFEATURE_style_windowsvista=ON
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_qmake=OFF -DFEATURE_pkg_config=OFF -DFEATURE_cpp_winrt=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
    -DFEATURE_windeployqt=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_freetype=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
    # Smaller: optimized for size, unused sections dropped at link, and none
    # of what the program never uses: style sheets (and their CSS), the Fusion
    # style, rich text formats beyond HTML, PDF, MIME types and XML (the MIME
    # database is XML), time zones beyond local time and UTC, calendars but the
    # Gregorian, date parsing, processes, permissions, gestures and kinetic
    # scrolling, painting in 16 bits or floating point per colour, and widgets
    # and dialogs it has not. SHA-3 optimized for size. A feature that needs
    # one of these is off with it: XML's reader and writer, and ODF text with
    # the writer; the Islamic civil calendar. (The Windows 11 style
    # needs the graphics view and its effects, the text edit, the table view,
    # and the tab bar and widget.)
    -DFEATURE_optimize_size=ON -DFEATURE_gc_binaries=ON
    -DFEATURE_style_stylesheet=OFF -DFEATURE_cssparser=OFF -DFEATURE_style_fusion=OFF
    -DFEATURE_whatsthis=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_pdf=OFF -DFEATURE_movie=OFF
    -DFEATURE_mimetype=OFF -DFEATURE_xmlstream=OFF
    -DFEATURE_timezone=OFF -DFEATURE_datetimeparser=OFF
    -DFEATURE_jalalicalendar=OFF -DFEATURE_hijricalendar=OFF
    -DFEATURE_process=OFF -DFEATURE_permissions=OFF -DFEATURE_sha3_fast=OFF
    -DFEATURE_gestures=OFF -DFEATURE_scroller=OFF
    -DFEATURE_raster_64bit=OFF -DFEATURE_raster_fp=OFF
    -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
    -DFEATURE_sessionmanager=OFF -DFEATURE_systemtrayicon=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
    -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
    -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF
    -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF
    -DFEATURE_syntaxhighlighter=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_fontcombobox=OFF
    -DFEATURE_toolbox=OFF -DFEATURE_columnview=OFF -DFEATURE_textbrowser=OFF -DFEATURE_dockwidget=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF -DFEATURE_undoview=OFF
)
CONFIGURE=(cmake -S /build/src -B /build/build -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=/build/toolchain.cmake
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DCMAKE_BUILD_TYPE=Release
    # Nor PCRE2's JIT compiler: the regular expressions Qt runs here are a
    # few short file filters.
    -DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_INSTALL_PREFIX=/opt/qt-windows
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    "${FEATURES[@]}")
echo "Configuring Qt $QT_VERSION for $TRIPLET"
"${RUN[@]}" "${CONFIGURE[@]}" > "$WORK/configure.log" 2>&1 || fail "$WORK/configure.log" "Configuring Qt"
configured=$(date +%s)
echo "Building Qt $QT_VERSION for $TRIPLET with $JOBS jobs"
# Ninja's own [done/all] lines go to the log; one line a minute reaches the
# terminal, so a long build shows how far it is without flooding a CI log.
# -k 0: a failing build names every failure at once.
"${RUN[@]}" cmake --build /build/build -j"$JOBS" -- -k 0 > "$WORK/build.log" 2>&1 &
builder=$!
seconds=0
while kill -0 "$builder" 2>/dev/null; do
    sleep 1
    (( ++seconds % 60 )) && continue
    step=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$WORK/build.log" | tail -n 1 | tr -d '[]') || true
    [ -z "$step" ] || echo "  Qt: ${step%/*} of ${step#*/} steps, $((seconds / 60)) min"
done
wait "$builder" || fail "$WORK/build.log" "Building Qt"
"${RUN[@]}" cmake --install /build/build > "$WORK/install.log" 2>&1 || fail "$WORK/install.log" "Installing Qt"
finished=$(date +%s)

# The raster engine's fill must not leave through MinGW's longjmp, which
# unwinds through SEH and has crashed on Windows itself: the patched
# qgrayraster calls neither setjmp nor longjmp.
"${RUN[@]}" sh -c "cd /build && $TRIPLET-ar x /opt/qt-windows/lib/libQt6Gui.a qgrayraster.c.obj \
                   && $TRIPLET-nm -u qgrayraster.c.obj" > "$WORK/qgrayraster.txt" 2>&1 \
    || fail "$WORK/qgrayraster.txt" "Reading qgrayraster from libQt6Gui.a"
if grep -qiE 'longjmp|setjmp' "$WORK/qgrayraster.txt"; then
    fail "$WORK/qgrayraster.txt" "The raster fix (qgrayraster calls setjmp or longjmp)"
fi

# What the downloads owe: the source as fetched, the patches, the configure line,
# and Qt's licences and attributions.
mv "$WORK/source" "$PREFIX.partial/source"
printf '%q ' "${CONFIGURE[@]}" > "$PREFIX.partial/source/configure-line.txt"
echo >> "$PREFIX.partial/source/configure-line.txt"
(cd "$WORK/src" && python3 - "$PREFIX.partial/attributions" <<'PYTHON'
import json, os, shutil, sys
target = sys.argv[1]
def keep(path):
    os.makedirs(os.path.join(target, os.path.dirname(path)), exist_ok=True)
    shutil.copy(path, os.path.join(target, path))
for name in os.listdir("LICENSES"):
    keep(os.path.join("LICENSES", name))
for folder, _, files in os.walk("."):
    if "qt_attribution.json" not in files:
        continue
    folder = os.path.normpath(folder)
    keep(os.path.join(folder, "qt_attribution.json"))
    with open(os.path.join(folder, "qt_attribution.json"), encoding="utf-8") as f:
        entries = json.loads(f.read(), strict=False)
    for entry in entries if isinstance(entries, list) else [entries]:
        named = [entry.get("LicenseFile")] + list(entry.get("LicenseFiles", []))
        for licence in filter(None, named):
            path = os.path.normpath(os.path.join(folder, licence))
            if os.path.isfile(path):
                keep(path)
PYTHON
) || fail /dev/null "Keeping Qt's attributions"
{
    echo "qt6-base $QT_DEB_VERSION for $TRIPLET, built $(date -u +%FT%TZ)"
    toolchain_id
    echo "unpack $((fetched - started)) s, configure $((configured - fetched)) s, build and install $((finished - configured)) s"
} > "$PREFIX.partial/.complete"
mv "$PREFIX.partial" "$PREFIX"
cat "$PREFIX/.complete"
rm -rf "$WORK"
cache_use "$PREFIX"
echo "$PREFIX" >&3
