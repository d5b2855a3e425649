#!/bin/sh
# Compiles the German locale that the window tests also run under into the
# build folder, and again only when glibc's localedef is another one since.
# Usage: make_german_locale.sh OUTPUT_DIR
set -eu
out=$1
version=$(localedef --version | head -n1)
if [ -f "$out/LC_IDENTIFICATION" ] && [ "$(cat "$out.version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi
localedef -c -i de_DE -f UTF-8 "$out"
printf '%s\n' "$version" >"$out.version"
