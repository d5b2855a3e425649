#!/usr/bin/env bash
# Builds the static Qt for Windows (x86_64-w64-mingw32) that the Windows
# program and its tests are linked against, from Debian's own qt6-base source
# of the same version as the installed qt6-base-dev, with Debian's MinGW-w64.
#
# Only Core, Gui, Widgets and Test are built, with the windows, offscreen and
# minimal platform plugins, and the bundled zlib, pcre2, libpng, harfbuzz,
# freetype and double-conversion, optimized for size. Debian's host Qt of the
# same version provides moc, rcc and uic. The patches in packaging/windows/qt
# are applied to the source first.
#
# Beside Qt, the prefix keeps what the downloads owe their users (prefix/source):
# Debian's source package as fetched (.dsc, original and Debian tarballs), the
# patches, and the configure line; and (prefix/attributions) Qt's licence
# texts and every qt_attribution.json with the licence files it names.
#
# The result goes to a cache outside the source tree,
#     ${XDG_CACHE_HOME:-~/.cache}/morvane/qt-<version>-mingw-<digest>
# where the digest covers this script's commands, the patches and the compilers'
# versions: it is built again only when the Qt version, the toolchain, the
# patches or this script changes. Other prefixes stay for other checkouts and
# are removed once unused for 30 days. The last line printed on stdout is that
# prefix; everything else goes to stderr.
#
# The source is fetched through a private apt configuration with deb-src
# entries made from the system's own sources: the system's sources, lists and
# caches stay as they are.
#
#   scripts/windows-qt.sh            build if needed, print the prefix
#   scripts/windows-qt.sh --prefix   print the prefix it would use, build nothing
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec 3>&1 1>&2   # stdout is only for the prefix

QT_WINDOWS_PACKAGES=(qt6-base-dev dpkg-dev cmake ninja-build
                     gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix)
[ "${1:-}" = --prefix ] || ensure_packages "${QT_WINDOWS_PACKAGES[@]}"

TRIPLET=x86_64-w64-mingw32
QT_DEB_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # 6.4.2+dfsg-10
QT_VERSION=${QT_DEB_VERSION%%+*}                                 # 6.4.2
QT_VERSION=${QT_VERSION%%-*}
toolchain_id() {
    dpkg-query -W -f='${Package} ${Version}\n' \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
        binutils-mingw-w64-x86-64 qt6-base-dev-tools 2>/dev/null || true
    "$TRIPLET-g++-posix" --version 2>/dev/null | head -n 1 || true
}
# The script's comments are left out of the digest: editing them rebuilds nothing.
PATCHES=("$ROOT"/packaging/windows/qt/*.patch)
DIGEST=$( { grep -v '^[[:space:]]*#' "${BASH_SOURCE[0]}"; cat "${PATCHES[@]}"; echo "$QT_DEB_VERSION"; toolchain_id; } \
          | sha256sum | cut -c1-12)
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/morvane
PREFIX=$CACHE/qt-$QT_VERSION-mingw-$DIGEST

# Marks the prefix as used now, and removes the prefixes no build has used for
# 30 days (another checkout's Qt stays while that checkout is worked on).
use_prefix() {
    touch "$PREFIX/.last-used"
    local old
    for old in "$CACHE"/qt-*-mingw-*; do
        [ "$old" != "$PREFIX" ] && [ -d "$old" ] || continue
        if [ -z "$(find "$old" -maxdepth 1 -name .last-used -mtime -30)" ]; then
            echo "Removing $old, unused for 30 days"
            rm -rf "$old"
        fi
    done
    echo "$PREFIX" >&3
}

if [ "${1:-}" = --prefix ]; then
    echo "$PREFIX" >&3
    exit 0
fi
if [ -f "$PREFIX/.complete" ]; then
    use_prefix
    exit 0
fi

mkdir -p "$CACHE"
exec 9>"$CACHE/.qt-build.lock"
if ! flock -n 9; then
    echo "Another build of Qt for Windows is running; waiting for it."
    flock 9
fi
if [ -f "$PREFIX/.complete" ]; then    # the other build made it
    use_prefix
    exit 0
fi

WORK=$CACHE/work-$QT_VERSION-$DIGEST
FAILED_LOG=$CACHE/qt-$QT_VERSION-mingw-$DIGEST-failed.log
rm -rf "$WORK" "$FAILED_LOG"
# A failed build leaves only its log behind, not its 2 GB work folder.
fail() {
    local log=$1 what=$2
    tail -n 40 "$log"
    cp "$log" "$FAILED_LOG"
    rm -rf "$WORK"
    echo "$what failed: $FAILED_LOG"
    exit 1
}
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial" "$WORK/apt/sources.list.d"
started=$(date +%s)

# --- The source: a private apt configuration with deb-src entries -----------
# Made from the system's deb entries, one-line and deb822 alike.
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$WORK/apt/sources.list"
else
    : > "$WORK/apt/sources.list"
fi
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$file" > "$WORK/apt/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" > "$WORK/apt/sources.list.d/$(basename "$file")"
done
APT=(apt-get -q
     -o Dir::Etc::SourceList="$WORK/apt/sources.list"
     -o Dir::Etc::SourceParts="$WORK/apt/sources.list.d"
     -o Dir::State::Lists="$WORK/apt/lists"
     -o Dir::Cache="$WORK/apt/cache"
     -o Dir::State::status=/var/lib/dpkg/status
     -o APT::Sandbox::User=root
     -o Acquire::Languages=none)
[ "$(id -u)" -eq 0 ] || APT+=(-o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
echo "Fetching the source of qt6-base $QT_DEB_VERSION (private apt configuration in $WORK/apt)"
"${APT[@]}" update >/dev/null
(cd "$WORK" && "${APT[@]}" source --download-only "qt6-base=$QT_DEB_VERSION" >/dev/null)
dpkg-source -x "$WORK"/qt6-base_*.dsc "$WORK/src" >/dev/null
mkdir -p "$WORK/source"
mv "$WORK"/qt6-base_*.tar.* "$WORK"/qt6-base_*.dsc "$WORK/source/"
rm -rf "$WORK/apt"
for patch in "${PATCHES[@]}"; do
    echo "Applying $(basename "$patch")"
    patch -d "$WORK/src" -p1 --forward --quiet < "$patch"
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
# No build folder inside the libraries: the same Qt from any folder.
set(CMAKE_C_FLAGS_INIT   "-ffile-prefix-map=$WORK=/qt")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=$WORK=/qt")
EOF

# Two facts of Debian's source: the dfsg tarball leaves out src/3rdparty/wintab,
# so tablet events are off (or the build stops at wintab.h); and with Direct2D
# off the windows platform plugin still refers to the DirectWrite font
# database, so Direct2D stays on and only its 1.1 paint engine is off.
FEATURES=(
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_qmake=OFF -DFEATURE_pkg_config=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
    -DFEATURE_windeployqt=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
    # Smaller: optimized for size, unused sections dropped at link.
    -DFEATURE_optimize_size=ON -DFEATURE_gc_binaries=ON
)
CONFIGURE=(cmake -S "$WORK/src" -B "$WORK/build" -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake"
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_INSTALL_PREFIX="$PREFIX"
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    "${FEATURES[@]}")
echo "Configuring Qt $QT_VERSION for $TRIPLET"
"${CONFIGURE[@]}" > "$WORK/configure.log" 2>&1 || fail "$WORK/configure.log" "Configuring Qt"
configured=$(date +%s)
echo "Building Qt $QT_VERSION for $TRIPLET with $JOBS jobs (about 25 minutes on two idle cores, 40 when they are busy)"
# Ninja's own [done/all] lines go to the log; one line a minute reaches the
# terminal, so a long build shows how far it is without flooding a CI log.
cmake --build "$WORK/build" -j"$JOBS" > "$WORK/build.log" 2>&1 &
builder=$!
seconds=0
while kill -0 "$builder" 2>/dev/null; do
    sleep 1
    (( ++seconds % 60 )) && continue
    step=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$WORK/build.log" | tail -n 1 | tr -d '[]') || true
    [ -z "$step" ] || echo "  Qt: ${step%/*} of ${step#*/} steps, $((seconds / 60)) min"
done
wait "$builder" || fail "$WORK/build.log" "Building Qt"
rm -rf "$PREFIX"
cmake --install "$WORK/build" > "$WORK/install.log" 2>&1 || fail "$WORK/install.log" "Installing Qt"
finished=$(date +%s)

# What the downloads owe: the source as fetched, the patches, the configure line
# (with the folders it ran in), and Qt's licences and attributions.
mv "$WORK/source" "$PREFIX/source"
printf '%q ' "${CONFIGURE[@]}" | sed "s|$WORK|WORK|g; s|$PREFIX|PREFIX|g" > "$PREFIX/source/configure-line.txt"
echo >> "$PREFIX/source/configure-line.txt"
(cd "$WORK/src" && python3 - "$PREFIX/attributions" <<'PYTHON'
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
    echo "fetch $((fetched - started)) s, configure $((configured - fetched)) s, build and install $((finished - configured)) s"
} > "$PREFIX/.complete"
cat "$PREFIX/.complete"
rm -rf "$WORK"
use_prefix
