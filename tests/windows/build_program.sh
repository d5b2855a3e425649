#!/usr/bin/env bash
# Builds the Windows tree (scripts/windows-tree.sh) in TREE, incrementally:
# the program, its downloads (.zip, installer, SHA256SUMS) and its core and
# window tests, against the static Qt for Windows at QT_PREFIX
# (scripts/windows-qt.sh). Then checks that
# morvane-rom-hacker.exe needs no DLL that Windows lacks and carries its icon,
# version information and manifest. The checks under Wine (wine_checks.py)
# then run what it built.
#
# usage: build_program.sh SOURCE_ROOT TREE QT_PREFIX
set -euo pipefail
root=$(cd "$1" && pwd) tree=$2 qt=$3
triplet=x86_64-w64-mingw32
# The tools that read Windows programs are the root's, beside its Wine.
in_root() { bash "$root/scripts/debian-root.sh" trixie run --bind "$tree" -- "$@"; }

bash "$root/scripts/windows-tree.sh" "$tree" "$qt" all windows-packages

exe=$tree/morvane-rom-hacker.exe
# Every DLL it imports is one of Windows' own (Wine has each of them as a
# built-in) or an API set (api-ms-win-*, which Windows 8 and later resolve
# themselves): no libstdc++, libgcc, winpthread or Qt DLL to ship beside it.
builtins=$(in_root ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows | tr 'A-Z' 'a-z')
objdump=$(in_root "$triplet-objdump" -p "$exe")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$objdump")
foreign=""
for dll in $imports; do
    lower=$(tr 'A-Z' 'a-z' <<<"$dll")
    [[ $lower == api-ms-win-* ]] && continue
    grep -qxF "$lower" <<<"$builtins" || foreign+=" $dll"
done
if [ -n "$foreign" ]; then
    echo "morvane-rom-hacker.exe needs DLLs that Windows does not have:$foreign" >&2
    exit 1
fi
echo "morvane-rom-hacker.exe imports only Windows' own DLLs:" $imports

# The program and the test programs look for those DLLs in System32 only,
# never in their own folder (tests/windows/dll_search.py).
python3 "$root/tests/windows/dll_search.py" "$exe" "$tree"/tests/*_tests.exe

# Its resources: the icon, the version information and the manifest (the
# resource types at the top of objdump's resource directory: 0xe GROUP_ICON,
# 0x10 VERSION, 0x18 MANIFEST).
resources=$(sed -n '/The .rsrc Resource Directory section/,$p' \
            <<<"$objdump" | sed -nE 's/^[0-9a-f]+   Entry: ID: 0x0*([0-9a-f]+),.*/\1/p' | tr '\n' ' ')
for type in "e GROUP_ICON" "10 VERSION" "18 MANIFEST"; do
    if [[ " $resources" != *" ${type% *} "* ]]; then
        echo "morvane-rom-hacker.exe has no ${type#* } resource (its resource types: $resources)" >&2
        exit 1
    fi
done
manifest=$(strings -n 8 "$exe" | tr -d '\r' | sed -n '/<assembly/,/<\/assembly>/p')
for setting in "<dpiAwareness" "PerMonitorV2" "<longPathAware" 'level="asInvoker"' 'processorArchitecture="amd64"'; do
    if [[ $manifest != *"$setting"* ]]; then
        echo "morvane-rom-hacker.exe's manifest lacks $setting" >&2
        exit 1
    fi
done
echo "Resources: an icon, version information and a manifest (types $resources)"

# Qt from Debian 13's source, its modern Windows styles linked in, and no
# path of the machine, the user or the folders that built it inside: not
# this checkout, the tree, the cache Qt is kept in, or the home folder. (The
# root's paths, Qt's prefix /opt/qt-windows and its work folder /build, are
# the same for every build; the program's qt.conf keeps Qt from looking in
# its prefix.)
qt_source=$(head -n 1 "$qt/.complete")
if [[ $qt_source != "qt6-base 6.8."*"+deb13"* ]]; then
    echo "The Qt for Windows is not Debian 13's Qt 6.8: $qt_source" >&2
    exit 1
fi
echo "Linked against $qt_source"
strings_in_exe=$(strings -n 6 -e S "$exe"; strings -n 6 -e l "$exe")
# The style plugin's keys, in its metadata.
for style in windows11 windowsvista; do
    if ! grep -q "$style" <<<"$strings_in_exe"; then
        echo "morvane-rom-hacker.exe has no $style style linked in" >&2
        exit 1
    fi
done
for path in "$root" "$tree" "$qt" "$(dirname "$qt")" "$HOME"; do
    if grep -qF "$path" <<<"$strings_in_exe"; then
        echo "morvane-rom-hacker.exe holds the build machine's path $path:" >&2
        grep -F "$path" <<<"$strings_in_exe" | head -n 5 >&2
        exit 1
    fi
done
if ! python3 - "$exe" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
conf = b"[Paths]\nPrefix=.\n"
sys.exit(0 if conf in data else 1)
PYTHON
then
    echo "morvane-rom-hacker.exe carries no qt.conf that keeps Qt in its folder" >&2
    exit 1
fi
echo "Windows 11's and the Vista style inside, its qt.conf, and no path of the build machine"

# The program as a user downloads it: at most 12 MB (docs/windows.md has
# its size and what makes it up).
size=$(stat -c %s "$exe")
if [ "$size" -gt 12000000 ]; then
    echo "morvane-rom-hacker.exe is $size bytes, more than 12 MB" >&2
    exit 1
fi
echo "morvane-rom-hacker.exe is $size bytes"

# The portable .zip: one folder with the program, its licences, the notices of
# what is linked into it, and the readme.
python3 - "$tree"/morvane-rom-hacker-*-windows-x64.zip <<'PYTHON'
import os, sys, zipfile
archive = sys.argv[1]
folder = os.path.basename(archive)[:-len(".zip")]
files = sorted(n for n in zipfile.ZipFile(archive).namelist() if not n.endswith("/"))
expected = sorted(f"{folder}/{name}" for name in
                  ("morvane-rom-hacker.exe", "LICENSE.txt", "FONT-LICENSE.txt", "README.txt",
                   "THIRD-PARTY-NOTICES.txt", "licences/LGPL-3.0-only.txt",
                   "licences/GPL-3.0-only.txt", "licences/GPL-2.0-only.txt"))
if files != expected:
    sys.exit(f"{archive} holds {files}, not {expected}")
print(f"{os.path.basename(archive)} holds {', '.join(files)}")
PYTHON

# The Qt source download: byte for byte the source Qt was built from, as
# scripts/windows-qt.sh kept it (Debian's source package as fetched, the
# patches, the configure line), and the scripts that built it.
python3 - "$tree"/morvane-rom-hacker-*-qt-source.tar "$qt/source" "$root/scripts" <<'PYTHON'
import os, sys, tarfile
archive, source, scripts = sys.argv[1:]
with tarfile.open(archive) as tar:
    held = {os.path.basename(m.name): tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
expected = {name: os.path.join(source, name) for name in os.listdir(source)}
expected.update({name: os.path.join(scripts, name) for name in ("windows-qt.sh", "debian-root.sh", "common.sh")})
if sorted(held) != sorted(list(expected) + ["README.txt"]):
    sys.exit(f"{archive} holds {sorted(held)}, not README.txt and {sorted(expected)}")
for name, path in expected.items():
    with open(path, "rb") as f:
        if f.read() != held[name]:
            sys.exit(f"{archive}: {name} differs from {path}")
print(f"{os.path.basename(archive)} holds {', '.join(sorted(held))}")
PYTHON

for file in "$exe" "$tree"/morvane-rom-hacker-*-windows-x64.zip "$tree"/morvane-rom-hacker-*-setup.exe \
            "$tree"/morvane-rom-hacker-*-qt-source.tar; do
    [ -f "$file" ] && echo "$(basename "$file"): $(stat -c %s "$file") bytes"
done

# The sums published with the downloads are theirs.
(cd "$tree" && sha256sum --check --strict SHA256SUMS)
