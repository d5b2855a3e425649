#!/usr/bin/env python3
"""What the Windows downloads owe the authors of what is linked into the program.

morvane-rom-hacker.exe for Windows is one static file: besides the program it
holds Qt, libraries that Qt bundles, and the runtime of MinGW-w64's GCC. Their
licences ask that their notices go with it, and Qt's (the LGPL 3) also that
its user can get Qt's source and relink the program with a changed Qt.

    notices.py package   --map MAP --qt PREFIX --build-dir DIR --stage STAGE
                         --title TITLE --version VERSION --qt-source NAME
                         --program-source NAME --commit-file FILE
        From GNU ld's link map of the program (-Map), writes into STAGE, the
        folder the .zip and the installer are made of, THIRD-PARTY-NOTICES.txt
        (a section for each part the link used) and licences/ (the GNU texts);
        then checks STAGE.
    notices.py check     --map MAP --qt PREFIX --build-dir DIR --stage STAGE
        Fails when a part the link used has no section in STAGE's notices, or a
        licence file a section names is not in STAGE.
    notices.py qt-source --qt PREFIX --out TAR --folder NAME --script FILE...
        The corresponding source of Qt as one .tar: Debian's source package as
        fetched, the patches and the configure line that PREFIX/source keeps
        (scripts/windows-qt.sh), and the scripts that built it.

DIR is the build tree the linker ran in: relative paths in MAP are in it, and
what it built is the program's own (MIT). PREFIX is a static Qt made by
scripts/windows-qt.sh: PREFIX/source and
PREFIX/attributions (Qt's licence texts and its qt_attribution.json files,
at their paths in Qt's source) come from it. Every output is the same for the
same inputs: no times, no build folders.
"""
import argparse
import fnmatch
import functools
import glob
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import textwrap

RULE = "=" * 79
NOTICES = "THIRD-PARTY-NOTICES.txt"
# The GNU texts, from Qt's own LICENSES folder: Qt is under the LGPL 3 (which
# is the GPL 3 plus permissions, so both go along) or the GPL 2 or 3; GCC's
# runtime is under the GPL 3 with its runtime library exception.
GNU_TEXTS = {
    "LGPL-3.0-only.txt": "GNU Lesser General Public License, version 3",
    "GPL-3.0-only.txt": "GNU General Public License, version 3",
    "GPL-2.0-only.txt": "GNU General Public License, version 2",
}

# Which of the objects the link used carry each of Qt's qt_attribution.json
# entries: (archive, member) patterns, the archive "" for an object file given
# to the linker itself. Most of these are compiled into Qt's own libraries, a
# few #included by a Qt source file. An entry not in this table stops the
# build: a new Qt's new attribution needs a decision here.
QT_ATTRIBUTIONS = {
    # Qt Core
    "blake2": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "md4": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "md5": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "sha1": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "sha3_endian": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "sha3_keccak": [("libQt6Core.a", "qcryptographichash.cpp.obj")],
    "rfc6234": [("libQt6Core.a", "qcryptographichash.cpp.obj"),
                ("libQt6Core.a", "qmessageauthenticationcode.cpp.obj")],
    "doubleconversion": [("libQt6Core.a", name + ".cc.obj") for name in
                         ("bignum", "bignum-dtoa", "cached-powers", "double-to-string",
                          "fast-dtoa", "fixed-dtoa", "string-to-double", "strtod")],
    "easing": [("libQt6Core.a", "qeasingcurve.cpp.obj")],
    "forkfd": [("libQt6Core.a", "forkfd_qt.cpp.obj")],
    "tinycbor": [("libQt6Core.a", "qcborstreamreader.cpp.obj"),
                 ("libQt6Core.a", "qcborstreamwriter.cpp.obj")],
    "unicode-character-database": [("libQt6Core.a", "qstring.cpp.obj")],   # qchar.cpp is #included there
    "tika-mimetypes": [("libQt6Core.a", "qmimeprovider.cpp.obj")],          # the MIME database, where built in
    "unicode-cldr": [("libQt6Core.a", "qlocale.cpp.obj"),
                     ("libQt6Core.a", "qtimezoneprivate.cpp.obj")],
    "siphash": [("libQt6Core.a", "qhash.cpp.obj")],
    "qeventdispatcher_cf": [("libQt6Core.a", "qeventdispatcher_cf.mm.*")],
    "zlib": [("libQt6BundledZLIB.a", "*")],
    "pcre2": [("libQt6BundledPcre2.a", "*")],
    "pcre2-sljit": [("libQt6BundledPcre2.a", "pcre2_jit_compile.c.obj")],
    # Qt Gui
    "freetype": [("libQt6BundledFreetype.a", "*")],
    "freetype-zlib": [("libQt6BundledFreetype.a", "ftgzip.c.obj")],
    "freetype-bdf": [("libQt6BundledFreetype.a", "bdf.c.obj")],
    "freetype-pcf": [("libQt6BundledFreetype.a", "pcf.c.obj")],
    "harfbuzz-ng": [("libQt6BundledHarfbuzz.a", "*")],
    "libpng": [("libQt6BundledLibpng.a", "*")],
    "libjpeg": [("libQt6BundledLibjpeg.a", "*")],
    "md4c": [("libQt6Gui.a", "md4c.c.obj")],
    "pixman": [("libQt6Gui.a", "pixman-arm-neon-asm.S.obj")],
    "icc-srgb-color-profile": [("", "qrc_qpdf*.obj"), ("libQt6Gui.a", "qrc_qpdf*.obj")],
    "grayraster": [("libQt6Gui.a", "qgrayraster.c.obj")],
    "smooth-scaling-algorithm": [("libQt6Gui.a", "qimagescale*.obj")],
    "xserverhelper": [("libQt6Gui.a", "qregion.cpp.obj")],
    "webgradients": [("libQt6Gui.a", "qbrush.cpp.obj")],
    "aglfn": [("libQt6Gui.a", "qfontsubset.cpp.obj")],
    "opengl-headers": [("libQt6Gui.a", "qopengl*.obj"), ("libQt6OpenGL*.a", "*")],
    "opengl-es2-headers": [("libQt6Gui.a", "qopengl*.obj"), ("libQt6OpenGL*.a", "*")],
    "Vulkan API Registry": [("libQt6Gui.a", "qvulkan*.obj")],
    "vulkanmemoryallocator": [("libQt6Gui.a", "qrhivulkan.cpp.obj")],
    "d3d12memoryallocator": [("libQt6Gui.a", "qrhid3d12.cpp.obj")],
    "rhi-miniengine-d3d12-mipmap": [("libQt6Gui.a", "qrhid3d12.cpp.obj")],
    # Other modules and plugins
    "libdbus-1-headers": [("libQt6DBus.a", "*")],
    "psl": [("libQt6Network.a", "*")],
    "libpsl": [("libQt6Network.a", "*")],
    "psl-data": [("libQt6Network.a", "*")],
    "valgrind": [("libQt6Test.a", "*")],
    "cycle": [("libQt6Test.a", "*")],
    "linuxperf": [("libQt6Test.a", "*")],
    "xcb-xinput": [("libQt6XcbQpa.a", "*"), ("libqxcb*.a", "*")],
    "cocoa-platform-plugin": [("libqcocoa*.a", "*")],
    "vera_font": [("libqwasm*.a", "*")],
    "dejayvu": [("libqwasm*.a", "*")],
    "android-native-style": [("libqandroid*.a", "*"), ("libQt6Android*.a", "*")],
    # Only Qt's build, tools and its own tests use these: never in a program.
    "android-gradle-wrapper": [],
    "extra-cmake-modules": [],
    "kwin": [],
    "catch2": [],
}
# The objects above that only some platforms or configurations compile. Of
# every other entry, the library named must hold the object named whenever the
# program links that library: a Qt whose files moved fails here instead of
# losing a notice.
QT_ATTRIBUTIONS_OPTIONAL = {
    "forkfd", "qeventdispatcher_cf", "md4c", "pixman", "pcre2-sljit", "icc-srgb-color-profile",
    "opengl-headers", "opengl-es2-headers", "Vulkan API Registry", "vulkanmemoryallocator",
    "d3d12memoryallocator", "rhi-miniengine-d3d12-mipmap", "tika-mimetypes",
    "easing", "tinycbor",
}


# --- What the link used ----------------------------------------------------------

def linked_inputs(map_file, link_dir):
    """(archive, member) for each archive member and object file GNU ld's map
    names as linked in; archive is "" for an object file given directly.
    Relative paths are the linker's, which ran in link_dir."""
    inputs = set()
    in_members = False
    with open(map_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and line and not line[0].isspace():
                # The reason follows on the same line when the name is short.
                found = re.match(r"(.+?\.a)\(([^()]+)\)(\s|$)", line)
                if found:
                    inputs.add((os.path.normpath(os.path.join(link_dir, found.group(1))), found.group(2)))
                    continue
                in_members = False
            loaded = re.match(r"LOAD (.+)$", line)
            if loaded and re.search(r"\.(o|obj)$", loaded.group(1)):
                inputs.add(("", os.path.normpath(os.path.join(link_dir, loaded.group(1)))))
    if not inputs:
        sys.exit(f"{map_file} names nothing linked: is it GNU ld's map of the program?")
    return inputs


@functools.lru_cache(maxsize=None)
def archive_members(path):
    """The names of the members of a GNU ar archive."""
    names = []
    with open(path, "rb") as f:
        if f.read(8) != b"!<arch>\n":
            sys.exit(f"{path} is not an ar archive")
        long_names = b""
        while True:
            header = f.read(60)
            if len(header) < 60:
                return names
            name, size = header[:16].decode().rstrip(), int(header[48:58])
            if name == "//":
                long_names = f.read(size)
                size = 0
            elif name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                names.append(long_names[start:long_names.index(b"/\n", start)].decode())
            elif name not in ("/", "/SYM64/"):
                names.append(name.rstrip("/"))
            f.seek(size + size % 2, os.SEEK_CUR)


def check_attribution_table(inputs, ids):
    """Each object the table names for the attributions ids is still in the
    Qt library that the program links (see QT_ATTRIBUTIONS_OPTIONAL)."""
    archives = sorted({a for a, _ in inputs if a})
    stale = []
    for key in sorted(ids - QT_ATTRIBUTIONS_OPTIONAL):
        patterns = QT_ATTRIBUTIONS[key]
        for archive in archives:
            wanted = [m for a, m in patterns if m != "*" and fnmatch.fnmatch(os.path.basename(archive), a)]
            if wanted and not any(fnmatch.fnmatch(n, m) for n in archive_members(archive) for m in wanted):
                stale.append(f"{key}: {os.path.basename(archive)} holds no {' or '.join(wanted)}")
    if stale:
        sys.exit(f"{__file__}'s QT_ATTRIBUTIONS does not fit this Qt (an object moved, or is left out "
                 "by Qt's configuration: then QT_ATTRIBUTIONS_OPTIONAL):\n  " + "\n  ".join(stale))


def under(path, folder):
    return os.path.realpath(path).startswith(os.path.realpath(folder) + os.sep)


# --- The parts and their notices ---------------------------------------------------

class Part:
    """A part of the program with its own copyright and licence: one section of
    the notices, and the licence files in the download that the section names."""

    def __init__(self, key, title, body, files=()):
        self.key, self.title, self.body, self.files = key, title, body, list(files)


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    return text.replace("\r\n", "\n").strip("\n") + "\n"


def debian_version(qt):
    dsc = glob.glob(os.path.join(qt, "source", "*.dsc"))
    if len(dsc) != 1:
        sys.exit(f"{qt}/source holds no single .dsc: not a Qt that scripts/windows-qt.sh built")
    name = os.path.basename(dsc[0])[:-len(".dsc")]
    package, version = name.split("_", 1)
    return package, version


def qt_copyright(qt):
    """The copyright of Qt itself, from the first paragraph of Debian's
    debian/copyright ("Files: *") in the Debian tarball as fetched."""
    debian = glob.glob(os.path.join(qt, "source", "*.debian.tar.*"))
    with tarfile.open(debian[0]) as tar:
        text = tar.extractfile("debian/copyright").read().decode("utf-8")
    found = re.search(r"^Files: \*\nCopyright: (.+?)\nLicense: (.+?)$", text, re.M | re.S)
    return found.group(1).strip(), found.group(2).strip()


def qt_attributions(qt):
    """Every qt_attribution.json entry, with its path in Qt's source."""
    base = os.path.join(qt, "attributions")
    entries = []
    for path in sorted(glob.glob(os.path.join(base, "**", "qt_attribution.json"), recursive=True)):
        with open(path, encoding="utf-8") as f:
            data = json.loads(f.read(), strict=False)   # some hold raw line breaks
        for entry in data if isinstance(data, list) else [data]:
            entries.append((os.path.relpath(os.path.dirname(path), base), entry))
    if not entries:
        sys.exit(f"{base} holds no qt_attribution.json: not a Qt that scripts/windows-qt.sh built")
    return entries


def attribution_part(qt, folder, entry):
    def field(name):
        value = entry.get(name, "")
        return "\n".join(value) if isinstance(value, list) else str(value).strip()
    lines = [f"Qt's copy in its source folder {folder}. {field('QtUsage')}".strip(), ""]
    if field("Version"):
        lines += [f"Version: {field('Version')}"]
    if field("Homepage"):
        lines += [f"Home page: {field('Homepage')}"]
    lines += [f"Licence: {field('License') or field('LicenseId')}", ""]
    if field("Copyright"):
        lines += [field("Copyright"), ""]
    named = [entry.get("LicenseFile")] + list(entry.get("LicenseFiles", []))
    for licence in filter(None, named):
        path = os.path.normpath(os.path.join(qt, "attributions", folder, licence))
        if not os.path.isfile(path):
            sys.exit(f"{path}, named by {folder}/qt_attribution.json, is missing")
        lines += [f"--- {os.path.normpath(os.path.join(folder, licence))} ---", "", read_text(path)]
    return Part("qt:" + entry["Id"], f"{entry['Name']} (in Qt)", "\n".join(lines))


def owning_package_copyright(path):
    """Debian's copyright file of the package that installed path."""
    try:
        owner = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True,
                               text=True, check=True).stdout.split(":")[0]
    except (OSError, subprocess.CalledProcessError):
        sys.exit(f"No Debian package owns {path}: its licence cannot be found")
    return owner, os.path.join("/usr/share/doc", owner, "copyright")


def dep5_excerpt(copyright_file, files_pattern):
    """The paragraphs of a machine-readable debian/copyright whose Files name
    files_pattern, with the stand-alone licence paragraphs they refer to."""
    paragraphs = re.split(r"\n\s*\n", read_text(copyright_file))
    chosen = [p for p in paragraphs if p.startswith("Files:") and re.search(files_pattern, p.split("Copyright:")[0])]
    texts = []
    for paragraph in chosen:
        licence = re.search(r"^License: (.+)$", paragraph, re.M).group(1).strip()
        has_text = re.search(r"^License: .+\n ", paragraph, re.M)
        if not has_text:
            texts += [p for p in paragraphs if p.startswith(f"License: {licence}\n")]
    return "\n\n".join(chosen + sorted(set(texts), key=texts.index)) + "\n"


def gcc_runtime_part(example):
    package, copyright_file = owning_package_copyright(example)
    text = read_text(copyright_file)
    statement = re.search(r"^GCC is Copyright.+?Free Software Foundation, Inc\.\n", text, re.M | re.S)
    exception = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION\n.+?license of GCC\.\n", text, re.M | re.S)
    if not (statement and exception):
        sys.exit(f"{copyright_file} no longer reads as expected: GCC's runtime exception not found")
    body = "\n".join([
        "GCC's runtime libraries linked into the program: libgcc and libstdc++, with",
        f"the start-up objects crtbegin.o and crtend.o, from Debian's {package}.", "",
        statement.group(0),
        "These runtime libraries are under the GNU General Public License, version 3",
        "or later (licences\\GPL-3.0-only.txt), with version 3.1 of the GCC Runtime",
        "Library Exception, which lets a program compiled by GCC be passed on under",
        "its own licence:", "",
        exception.group(0)])
    return Part("gcc-runtime", "GCC runtime libraries (libgcc, libstdc++)", body, ["licences/GPL-3.0-only.txt"])


def mingw_parts(inputs):
    parts = []
    runtime = sorted(m for a, m in inputs if a == "" and re.search(r"-w64-mingw32/lib/", m)) + \
        sorted(a for a, _ in inputs if re.search(r"-w64-mingw32/lib/", a) and not is_winpthreads(a))
    threads = sorted(a for a, _ in inputs if is_winpthreads(a))
    if runtime:
        package, copyright_file = owning_package_copyright(runtime[0])
        body = (f"The start-up code, C runtime and Windows import libraries of MinGW-w64, from\n"
                f"Debian's {package}: its copyright file, whole.\n\n" + read_text(copyright_file))
        parts.append(Part("mingw-w64", "MinGW-w64 runtime", body))
    if threads:
        package, copyright_file = owning_package_copyright(threads[0])
        body = (f"winpthreads, MinGW-w64's POSIX threads for Windows (used by GCC's C++ threads),\n"
                f"from Debian's {package}: the paragraphs of its copyright file for it.\n\n"
                + dep5_excerpt(copyright_file, r"winpthreads/(?!tests)"))
        parts.append(Part("winpthreads", "winpthreads (MinGW-w64)", body))
    return parts


def is_winpthreads(archive):
    return re.search(r"-w64-mingw32/lib/lib(win)?pthread\.a$", archive) is not None


def table_key(entry):
    """How QT_ATTRIBUTIONS names a Qt attribution: by its Id, or where the Id
    says less than Qt's name for it, by that name."""
    return entry["Id"] if entry["Id"] in QT_ATTRIBUTIONS else entry["Name"]


def required_parts(args):
    """The parts the link used, each with its notice; stops at anything linked
    that no notice covers."""
    inputs = linked_inputs(args.map, args.build_dir)
    qt = args.qt
    parts, unknown, qt_used, gcc_used = {}, [], set(), None

    def add(part):
        parts.setdefault(part.key, part)

    attributions = qt_attributions(qt)
    for folder, entry in attributions:
        if table_key(entry) not in QT_ATTRIBUTIONS:
            sys.exit(f"Qt's {folder}/qt_attribution.json names \"{entry['Id']}\", which {__file__} does not "
                     "know: add to QT_ATTRIBUTIONS the objects that carry it (or [] if no program does)")
    check_attribution_table(inputs, {table_key(entry) for _, entry in attributions})
    names = {(archive, member): (os.path.basename(archive), os.path.basename(member)) for archive, member in inputs}
    covered_by_attribution = set()
    for folder, entry in attributions:
        patterns = QT_ATTRIBUTIONS[table_key(entry)]
        carriers = {i for i, (a, m) in names.items()
                    if any(fnmatch.fnmatch(a, ap) and fnmatch.fnmatch(m, mp) for ap, mp in patterns)}
        if carriers:
            add(attribution_part(qt, folder, entry))
            covered_by_attribution |= carriers

    for archive, member in sorted(inputs):
        path = archive or member
        name = os.path.basename(archive)
        if under(path, qt):
            if name.startswith("libQt6Bundled"):
                # Not Qt's own code: only its attribution covers it.
                if (archive, member) not in covered_by_attribution:
                    unknown.append((archive, member))
            elif name == "libQt6EntryPoint.a":
                add(entry_point_part(qt))
            else:
                qt_used.add(name or os.path.basename(member))
        elif re.search(r"/lib/gcc/[^/]+-w64-mingw32/", path):
            gcc_used = gcc_used or path
        elif re.search(r"-w64-mingw32/lib/", path):
            pass   # mingw_parts
        elif under(path, args.build_dir):
            add(Part("program", f"{args.title} (the program itself)",
                     f"Copyright (c) 2026 {args.vendor}.\nMIT License: LICENSE.txt.\n", ["LICENSE.txt"]))
            if fnmatch.fnmatch(os.path.basename(member), "qrc_window_font*.obj"):
                add(Part("font", "The window's font (DejaVu Sans Condensed, cut down)",
                         "The font inside the program and its licences (Bitstream Vera, Arev):\n"
                         "FONT-LICENSE.txt.\n", ["FONT-LICENSE.txt"]))
        else:
            unknown.append((archive, member))
    if unknown:
        by_file = {}
        for archive, member in unknown:
            by_file.setdefault(archive or member, []).append(member)
        sys.exit("Linked into the program, but no notice covers it:\n  " + "\n  ".join(
            f"{path} ({len(members)} linked: {', '.join(sorted(members)[:3])}{', ...' if len(members) > 3 else ''})"
            if path.endswith(".a") else path for path, members in sorted(by_file.items())))
    if qt_used:
        add(qt_part(args, sorted(n for n in qt_used if n.endswith(".a"))))
    if gcc_used:
        add(gcc_runtime_part(gcc_used))
    for part in mingw_parts(inputs):
        add(part)
    # The program and Qt first, then what Qt carries, then GCC's and MinGW-w64's runtime.
    first = ["program", "font", "qt", "qt-entrypoint"]

    def rank(part):
        if part.key in first:
            return 0, first.index(part.key), ""
        return (1 if part.key.startswith("qt:") else 2), 0, part.title.lower()
    return sorted(parts.values(), key=rank)


def entry_point_part(qt):
    licence = read_text(os.path.join(qt, "attributions", "LICENSES", "BSD-3-Clause.txt"))
    licence = licence.replace("Copyright (c) <year> <owner>.", "Copyright (C) 2019 The Qt Company Ltd.")
    body = ("Qt's entry point for Windows programs (src/entrypoint/qtentrypoint_win.cpp), used\n"
            "under the BSD 3-Clause licence it is offered under:\n\n" + licence)
    return Part("qt-entrypoint", "Qt's Windows entry point (QtEntryPoint)", body)


def qt_part(args, libraries):
    package, version = debian_version(args.qt)
    commit = read_text(args.commit_file).strip()
    program_folder = args.program_source.removesuffix(".tar").removesuffix("-source")
    qt_folder = args.qt_source.removesuffix(".tar")
    copyright, licence = qt_copyright(args.qt)
    patches = sorted(os.path.basename(p) for p in glob.glob(os.path.join(args.qt, "source", "*.patch")))
    upstream = version.split("+")[0].split("-")[0]
    files = sorted(os.path.basename(p) for p in glob.glob(os.path.join(args.qt, "source", "*"))
                   if not p.endswith(".patch") and not p.endswith(".txt"))
    body = f"""\
The program links Qt {upstream} statically, built from Debian's source package
{package} {version}. Of Qt's libraries it links:
{textwrap.fill(", ".join(libraries), width=79, initial_indent="  ", subsequent_indent="  ")}

Copyright: {copyright}
Licence (as Debian's debian/copyright gives it): {licence}

Qt is offered under the GNU Lesser General Public License version 3
(licences\\LGPL-3.0-only.txt, which adds permissions to the GNU GPL version 3,
licences\\GPL-3.0-only.txt) and under the GNU GPL version 2
(licences\\GPL-2.0-only.txt) or 3. This program uses Qt under the LGPL 3.

Where Qt's source is: {args.qt_source}, published next to this
download (ask for it where you got this download), holds exactly the source of
the Qt in this program:
{chr(10).join("  " + f for f in files)}
      Debian's source package as Debian publishes it
{chr(10).join("  " + p for p in patches)}
      what this program's build changes in it
  configure-line.txt
      the line that configured it
  windows-qt.sh, debian-root.sh, common.sh
      the scripts that made the Debian 13 system it was built in, and
      unpacked, patched, configured and built it there
  README.txt
      how to unpack it
Debian also keeps the source package for good at
https://snapshot.debian.org/package/{package}/{version}/

Your rights under the LGPL: you may change Qt and run the program with your
changed Qt. The program's own source is free (MIT licence); the source of
commit {commit}, which this program was built from, is
  {args.program_source}
published next to this download.

To build the program again from the two source downloads, or to relink it
with a Qt you changed, on a Debian 12 or 13 PC (x86-64), as root the first
time (the build makes a Debian 13 system to build in with mmdebstrap, from
Debian's archive, and installs mmdebstrap and bubblewrap if they are missing):
    tar xf {args.program_source}
    tar xf {args.qt_source}
    cd {program_folder}
    MORVANE_QT_SOURCE=$PWD/../{qt_folder} bash scripts/windows.sh
It builds Qt from the Qt source download as it was built for this download,
and the program with it: build/windows/{args.program_name} is then this
program, the same to the byte while Debian 13's compilers are those this
download was made with. To link a changed Qt, put your change, as a patch made with
diff -u (its paths starting with a/ and b/ at the top of Qt's source), in the
program's packaging/windows/qt/ folder beside the patches there, and run the
last command again: Qt is built again with Debian's patches and then those,
and the program is linked with it.
"""
    return Part("qt", f"Qt {upstream}: its licence, its source, and relinking the program",
                body, ["licences/" + name for name in GNU_TEXTS])


# --- Writing and checking the download ---------------------------------------------

def notices_text(args, parts):
    gnu_texts = "\n".join(f"  {'licences' + chr(92) + name:<29} {what}" for name, what in GNU_TEXTS.items())
    head = f"""\
{args.title} {args.version} for Windows: licences and notices
{"=" * len(f"{args.title} {args.version} for Windows: licences and notices")}

morvane-rom-hacker.exe is a single program file. Besides the program's own
code it holds, linked in when it was built, the parts listed below: Qt, the
code Qt carries from other projects, and the runtime of the MinGW-w64 GCC
compiler. The build made this list from the linker's record of what went into
the program. Each part's copyright and licence follow.

Licence texts beside this file:
  LICENSE.txt                   the program (MIT)
  FONT-LICENSE.txt              the window's font
{gnu_texts}

The parts:
{chr(10).join("  " + p.title for p in parts)}
"""
    sections = [f"\n\n{RULE}\n{p.title}\n{RULE}\n\n{p.body.rstrip()}\n" for p in parts]
    return head + "".join(sections)


def write_crlf(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


def package(args):
    parts = required_parts(args)
    write_crlf(os.path.join(args.stage, NOTICES), notices_text(args, parts))
    for name in GNU_TEXTS:
        source = os.path.join(args.qt, "attributions", "LICENSES", name)
        write_crlf(os.path.join(args.stage, "licences", name), read_text(source))
    check_stage(args, parts)


def check_stage(args, parts):
    """Every part the link used has its section in the staged notices, and
    every licence file a section names is staged."""
    path = os.path.join(args.stage, NOTICES)
    if not os.path.isfile(path):
        sys.exit(f"The download has no {NOTICES} ({path})")
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().replace("\r\n", "\n").split("\n")
    titles = {lines[i + 1] for i in range(len(lines) - 2) if lines[i] == RULE and lines[i + 2] == RULE}
    missing = [p.title for p in parts if p.title not in titles]
    missing += [f"{f} (named by \"{p.title}\")" for p in parts for f in p.files
                if not os.path.isfile(os.path.join(args.stage, f))]
    if missing:
        sys.exit(f"The download lacks the notices of what is linked into the program ({args.stage}):\n  "
                 + "\n  ".join(missing))
    print(f"{NOTICES}: {len(parts)} parts, each linked into the program, each with its notice")


def qt_source_readme(args):
    package, version = debian_version(args.qt)
    patches = sorted(os.path.basename(p) for p in glob.glob(os.path.join(args.qt, "source", "*.patch")))
    return f"""\
The source of the Qt linked into {args.folder.replace("-qt-source", "")} for Windows.

{package}_{version}.dsc and the tarballs it names are Debian's source
package of Qt as Debian publishes it; {", ".join(patches)} what the
program's build changes in it; configure-line.txt the line that configured it
(/build is the build's work folder, /opt/qt-windows where Qt was installed);
windows-qt.sh (with debian-root.sh and common.sh) the scripts that made the
Debian 13 system it was built in, and unpacked, patched, configured and built
it there.

    dpkg-source -x {package}_{version}.dsc qt
{chr(10).join(f"    patch -d qt -p1 < {p}" for p in patches)}

THIRD-PARTY-NOTICES.txt in the program's download says how to build this Qt
and relink the program with it.
"""


def qt_source(args):
    """One .tar, the same bytes for the same files: sorted, no owners, a fixed
    time. Not compressed: the Debian tarballs inside already are."""
    files = sorted(glob.glob(os.path.join(args.qt, "source", "*"))) + list(args.script)
    if not any(f.endswith(".dsc") for f in files):
        sys.exit(f"{args.qt}/source holds no Debian source package: not a Qt that scripts/windows-qt.sh built")
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", "1767225600"))   # 2026-01-01
    partial = args.out + ".part"
    with tarfile.open(partial, "w", format=tarfile.GNU_FORMAT) as tar:
        def add(name, data, mode):
            info = tarfile.TarInfo(f"{args.folder}/{name}" if name else args.folder)
            info.mtime, info.uid, info.gid, info.uname, info.gname = mtime, 0, 0, "", ""
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = len(data), mode
                tar.addfile(info, io.BytesIO(data))
        add("", None, 0)
        add("README.txt", qt_source_readme(args).encode("utf-8"), 0o644)
        for path in sorted(files, key=os.path.basename):
            with open(path, "rb") as f:
                data = f.read()
            add(os.path.basename(path), data, 0o755 if path.endswith(".sh") else 0o644)
    os.replace(partial, args.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("package", "check"):
        command = commands.add_parser(name)
        command.add_argument("--map", required=True)
        command.add_argument("--qt", required=True)
        command.add_argument("--build-dir", required=True)
        command.add_argument("--stage", required=True)
        command.add_argument("--title", default="MORVANE GB ROM Simple Hacker")
        command.add_argument("--vendor", default="The MORVANE ROM Simple Hacker contributors")
        command.add_argument("--version", default="")
        command.add_argument("--qt-source", default="the Qt source download")
        command.add_argument("--program-source", default="the program's source download")
        command.add_argument("--program-name", default="morvane-rom-hacker.exe")
        command.add_argument("--commit-file", required=True)
    command = commands.add_parser("qt-source")
    command.add_argument("--qt", required=True)
    command.add_argument("--out", required=True)
    command.add_argument("--folder", required=True)
    command.add_argument("--script", action="append", default=[])
    args = parser.parse_args()
    if args.command == "package":
        package(args)
    elif args.command == "check":
        check_stage(args, required_parts(args))
    else:
        qt_source(args)


if __name__ == "__main__":
    main()
