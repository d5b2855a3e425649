#!/usr/bin/env bash
# Builds the program for 64-bit Windows, here on Debian, and what a Windows
# user downloads, into build/windows:
#   morvane-rom-hacker.exe                       the program, one file, no DLLs beside it
#   morvane-rom-hacker-VERSION-windows-x64.zip   the portable .zip
#   morvane-rom-hacker-VERSION-windows-x64-setup.exe  the installer
#   morvane-rom-hacker-VERSION-qt-source.tar     the source of the Qt inside, owed with them
#   SHA256SUMS                                   the SHA-256 of each of them
# Everything is built in a Debian 13 root (scripts/debian-root.sh), made on
# the first run, with a static Qt for Windows built there from Debian 13's
# qt6-base source (scripts/windows-qt.sh); both are kept in a cache, and later
# runs rebuild only what changed. The tree is the one the windows
# checks build (scripts/windows-tree.sh): built from the same commit against
# the same Qt, the downloads are the same to the byte.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages mmdebstrap bubblewrap python3
qt=$(bash "$ROOT/scripts/windows-qt.sh")
BUILD="$ROOT/build/windows"
ensure_writable "$BUILD"
bash "$ROOT/scripts/windows-tree.sh" "$BUILD" "$qt" windows-packages
echo "Built for Windows, in $BUILD:"
ls -l "$BUILD"/morvane-rom-hacker.exe "$BUILD"/morvane-rom-hacker-*-windows-x64* "$BUILD"/morvane-rom-hacker-*-qt-source.tar \
      "$BUILD"/SHA256SUMS
