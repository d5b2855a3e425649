#!/usr/bin/env python3
"""What the Windows downloads owe the authors of what is linked into the program.

morvane-rom-hacker.exe for Windows is one static file: besides the program it
holds Qt, libraries that Qt bundles, and the runtime of MinGW-w64's GCC. Their
licences ask that their notices go with it, and Qt's (the LGPL 3) also that
its user can get Qt's source and relink the program with a changed Qt.

    notices.py package   --map MAP --qt PREFIX --build-dir DIR [--library-dir LIB]...
                         --stage STAGE --title TITLE --version VERSION --qt-source NAME
                         --program-source NAME --commit-file FILE
        From lld's link map of the program (-Xlink=-map), writes into STAGE, the
        folder the .zip and the installer are made of, THIRD-PARTY-NOTICES.txt
        (a section for each part the link used) and licences/ (the GNU texts);
        then checks STAGE.
    notices.py check     --map MAP --qt PREFIX --build-dir DIR [--library-dir LIB]...
                         --stage STAGE
        Fails when a part the link used has no section in STAGE's notices, or a
        licence file a section names is not in STAGE.
    notices.py qt-source --qt PREFIX --out TAR --folder NAME --script FILE...
        The corresponding source of Qt as one .tar: Debian's source package as
        fetched, the patches and the configure line that PREFIX/source keeps
        (scripts/windows-qt.sh), and the scripts that built it.

DIR is the build tree the program was linked in: what it built is the
program's own (MIT). Each --library-dir is a folder the linker searched for
libraries (the compiler's own). PREFIX is a static Qt made by
scripts/windows-qt.sh: PREFIX/source and
PREFIX/attributions (Qt's licence texts and its qt_attribution.json files,
at their paths in Qt's source) come from it. Every output is the same for the
same inputs: no times, no build folders. The texts are templates in
notices/ beside this script, and which linked objects carry each of Qt's
attributions is the table notices/attributions.txt.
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

# The texts of the notices (templates for str.format) and the table of which
# linked objects carry each of Qt's attributions, beside this script.
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notices")


def template(name, **values):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read().format(**values)


def attribution_table():
    """notices/attributions.txt: {id: [(library, object) patterns]}, and the
    ids whose objects only some configurations compile."""
    table, optional = {}, set()
    with open(os.path.join(HERE, "attributions.txt"), encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            key, flag, patterns = (field.strip() for field in line.split("|"))
            table[key] = [tuple(pattern.split(":", 1)) for pattern in patterns.split()]
            if flag == "optional":
                optional.add(key)
    return table, optional


QT_ATTRIBUTIONS, QT_ATTRIBUTIONS_OPTIONAL = attribution_table()


# --- What the link used ----------------------------------------------------------

def linked_inputs(map_file, link_dir, qt, library_dirs):
    """(archive, member) for each archive member and object file that lld's
    map of the program (-Xlink=-map) names as linked in; archive is "" for an
    object file given directly. The map names an archive by its file name
    without ".a" and an object without its folder: each is found where the
    link found it, in the build tree link_dir, in Qt's prefix, or in one of
    the linker's library_dirs."""
    named = set()
    with open(map_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            # A symbol: SECTION:OFFSET NAME RVA+BASE [f] [i] LIBRARY:OBJECT, or OBJECT
            fields = line.split()
            if len(fields) >= 4 and re.fullmatch(r"[0-9a-f]{4}:[0-9a-f]{8}", fields[0]) \
                    and re.fullmatch(r"[0-9a-f]{16}", fields[2]) and not fields[-1].startswith("<"):
                named.add(tuple(fields[-1].rsplit(":", 1)) if ":" in fields[-1] else ("", fields[-1]))
    if not named:
        sys.exit(f"{map_file} names nothing linked: is it lld's map of the program (-Xlink=-map)?")
    places = files_by_name([link_dir, qt], library_dirs)
    inputs = set()
    for library, member in sorted(named):
        name = f"{library}.a" if library else member
        found = places.get(name, [])
        if not found:
            sys.exit(f"{name}, which {map_file} names, is in none of the folders the link searched")
        # The linker takes the first library folder that has it; a name in the
        # program's tree and in Qt's, or in either and a library folder, is
        # ambiguous.
        wheres = {where for where, _ in found}
        if len(wheres) > 1 and not wheres <= set(library_dirs):
            sys.exit(f"{name}, which {map_file} names, is in more than one place: "
                     + ", ".join(path for _, path in found))
        path = found[0][1]
        inputs.add((path, member) if library else ("", path))
    return inputs


def files_by_name(trees, folders):
    """{file name: [(where, path)]} of the archives and objects in each of
    trees and their subfolders and in each of folders (in that order, and
    sorted within each), where being the tree or folder it is in."""
    places = {}

    def add(where, path):
        if re.search(r"\.(a|o|obj|res)$", path):
            places.setdefault(os.path.basename(path), []).append((where, os.path.normpath(path)))
    for tree in trees:
        for folder, _, files in sorted(os.walk(tree)):
            for name in sorted(files):
                add(tree, os.path.join(folder, name))
    for folder in folders:
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            add(folder, os.path.join(folder, name))
    return places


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
        sys.exit("notices/attributions.txt does not fit this Qt (an object moved, or is left out "
                 "by Qt's configuration: then mark it optional):\n  " + "\n  ".join(stale))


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
    body = template("gcc-runtime.txt", package=package, statement=statement.group(0),
                    exception=exception.group(0))
    return Part("gcc-runtime", "GCC runtime libraries (libgcc, libstdc++)", body, ["licences/GPL-3.0-only.txt"])


def mingw_parts(inputs):
    parts = []
    runtime = sorted(m for a, m in inputs if a == "" and re.search(r"-w64-mingw32/lib/", m)) + \
        sorted(a for a, _ in inputs if re.search(r"-w64-mingw32/lib/", a) and not is_winpthreads(a))
    threads = sorted(a for a, _ in inputs if is_winpthreads(a))
    if runtime:
        package, copyright_file = owning_package_copyright(runtime[0])
        body = template("mingw-w64.txt", package=package, copyright=read_text(copyright_file))
        parts.append(Part("mingw-w64", "MinGW-w64 runtime", body))
    if threads:
        package, copyright_file = owning_package_copyright(threads[0])
        body = template("winpthreads.txt", package=package,
                        excerpt=dep5_excerpt(copyright_file, r"winpthreads/(?!tests)"))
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
    inputs = linked_inputs(args.map, args.build_dir, args.qt, args.library_dir)
    qt = args.qt
    parts, unknown, qt_used, gcc_used = {}, [], set(), None

    def add(part):
        parts.setdefault(part.key, part)

    attributions = qt_attributions(qt)
    for folder, entry in attributions:
        if table_key(entry) not in QT_ATTRIBUTIONS:
            sys.exit(f"Qt's {folder}/qt_attribution.json names \"{entry['Id']}\", which notices/attributions.txt "
                     "does not know: add the objects that carry it (or none, if no program does)")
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
            add(Part("program", f"{args.title} (the program itself)", template("program.txt", vendor=args.vendor),
                     ["LICENSE.txt"]))
            if fnmatch.fnmatch(os.path.basename(member), "qrc_window_font*.obj"):
                add(Part("font", "The window's font (DejaVu Sans Condensed, cut down)", template("font.txt"),
                         ["FONT-LICENSE.txt"]))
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
    body = template("entry-point.txt", licence=licence)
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
    body = template(
        "qt.txt", upstream=upstream, package=package, version=version, copyright=copyright, licence=licence,
        libraries=textwrap.fill(", ".join(libraries), width=79, initial_indent="  ", subsequent_indent="  "),
        files="\n".join("  " + f for f in files), patches="\n".join("  " + p for p in patches),
        qt_source=args.qt_source, program_source=args.program_source, program_name=args.program_name,
        commit=commit, program_folder=program_folder, qt_folder=qt_folder)
    return Part("qt", f"Qt {upstream}: its licence, its source, and relinking the program",
                body, ["licences/" + name for name in GNU_TEXTS])


# --- Writing and checking the download ---------------------------------------------

def notices_text(args, parts):
    gnu_texts = "\n".join(f"  {'licences' + chr(92) + name:<29} {what}" for name, what in GNU_TEXTS.items())
    title = f"{args.title} {args.version} for Windows: licences and notices"
    head = template("head.txt", title=title, underline="=" * len(title), gnu_texts=gnu_texts,
                    part_titles="\n".join("  " + p.title for p in parts))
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
    return template("qt-source-readme.txt", program=args.folder.replace("-qt-source", ""), package=package,
                    version=version, patch_names=", ".join(patches),
                    patch_commands="\n".join(f"    patch -d qt -p1 < {p}" for p in patches))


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
        command.add_argument("--library-dir", action="append", default=[],
                             help="a folder the linker searched for libraries (more than one: repeat)")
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
