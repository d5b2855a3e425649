#!/usr/bin/env python3
"""packaging/windows/notices.py against a small stand-in for a static Qt (the
files scripts/windows-qt.sh keeps beside it, and Qt libraries holding a few
named objects) and a linker map that names what the link used: the notices
list exactly what was linked, and every gap fails the build.

usage: notices_test.py SOURCE_ROOT
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

NOTICES = None   # packaging/windows/notices.py

ATTRIBUTIONS = {
    # A list, with a raw line break inside a string, as Qt writes some of them.
    "src/3rdparty/freetype": (
        '[{"Id": "freetype", "Name": "Freetype 2", "LicenseFile": "LICENSE.txt",\n'
        ' "License": "Freetype Project License", "Copyright": "Copyright 2022 The FreeType\n Project"},\n'
        ' {"Id": "freetype-bdf", "Name": "Freetype 2 - BDF", "LicenseFile": "BDF-LICENSE.txt",\n'
        '  "License": "MIT", "Copyright": "Copyright 2000 Computing Research Labs"}]',
        {"LICENSE.txt": "The FreeType Project LICENSE\n", "BDF-LICENSE.txt": "BDF's MIT licence\n"}),
    "src/corelib/tools": (
        '{"Id": "siphash", "Name": "SipHash Algorithm", "LicenseFile": "LICENSE.siphash",'
        ' "License": "CC0", "Copyright": "Copyright 2012 Jean-Philippe Aumasson"}',
        {"LICENSE.siphash": "CC0 1.0 Universal\n"}),
    "src/3rdparty/md5": (
        '{"Id": "md5", "Name": "MD5", "License": "Public Domain", "Copyright": "Colin Plumb, 1993"}', {}),
}
# What the program links: (archive, member); archive "" for an object file.
# The program's own files as the linker names them, relative to the build tree.
LINKED = [
    ("ui/libui.a", "Form1.cpp.obj"),
    ("", "ui/CMakeFiles/ui_resources_1.dir/.rcc/qrc_window_font.cpp.obj"),
    ("", "CMakeFiles/morvane-rom-hacker.dir/app/main.cpp.obj"),
    ("qt/lib/libQt6Core.a", "qhash.cpp.obj"),
    ("qt/lib/libQt6Core.a", "qstring.cpp.obj"),
    ("qt/lib/libQt6BundledFreetype.a", "ftbase.c.obj"),
    ("qt/lib/libQt6BundledFreetype.a", "bdf.c.obj"),
]
QT_LIBRARIES = {
    "libQt6Core.a": ["qhash.cpp.obj", "qstring.cpp.obj", "qcryptographichash.cpp.obj"],
    "libQt6BundledFreetype.a": ["ftbase.c.obj", "bdf.c.obj"],
}


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def make_qt(root, libraries=QT_LIBRARIES, attributions=ATTRIBUTIONS):
    qt = os.path.join(root, "qt")
    write(f"{qt}/.complete", "")
    write(f"{qt}/source/qt6-base_6.4.2+dfsg-10.dsc", "Source: qt6-base\n")
    write(f"{qt}/source/qt6-base_6.4.2+dfsg.orig.tar.xz", b"upstream", "wb")
    write(f"{qt}/source/setjmp.patch", "--- a\n+++ b\n")
    write(f"{qt}/source/configure-line.txt", "cmake -S WORK/src\n")
    debian = io.BytesIO()
    with tarfile.open(fileobj=debian, mode="w:xz") as tar:
        copyright = b"Format: x\n\nFiles: *\nCopyright: 2016-2022 The Qt Company Ltd.\nLicense: LGPL-3 or GPL-2\n"
        info = tarfile.TarInfo("debian/copyright")
        info.size = len(copyright)
        tar.addfile(info, io.BytesIO(copyright))
    write(f"{qt}/source/qt6-base_6.4.2+dfsg-10.debian.tar.xz", debian.getvalue(), "wb")
    for name in ("LGPL-3.0-only", "GPL-3.0-only", "GPL-2.0-only", "BSD-3-Clause"):
        write(f"{qt}/attributions/LICENSES/{name}.txt", f"The text of {name}\n")
    for folder, (json_text, licences) in attributions.items():
        write(f"{qt}/attributions/{folder}/qt_attribution.json", json_text)
        for name, text in licences.items():
            write(f"{qt}/attributions/{folder}/{name}", text)
    objects = os.path.join(root, "objects")
    for library, members in libraries.items():
        os.makedirs(objects, exist_ok=True)
        os.makedirs(f"{qt}/lib", exist_ok=True)
        for member in members:
            write(f"{objects}/{member}", member)
        subprocess.run(["ar", "qc", f"{qt}/lib/{library}"] + members, cwd=objects, check=True)
        shutil.rmtree(objects)
    return qt


def make_map(root, linked=LINKED, absent=()):
    """A map in the form lld writes for Microsoft's linker (-Xlink=-map): a
    symbol a line, naming the library it came from without its folder and
    ".a", and the object without its folder. The files it names are made where
    the link would find them (Qt's are make_qt's), but for those in absent."""
    def path(name):
        return f"{root}/{name}" if name.startswith(("qt/", "opt/")) else f"{root}/build/{name}"
    lines = [" morvane-rom-hacker", "", " Timestamp is 00000000 (Thu Jan  1 00:00:00 1970)", "",
             "  Address         Publics by Value              Rva+Base               Lib:Object", "",
             " 0000:00000000       __ImageBase                0000000140000000     <linker-defined>"]
    for n, (archive, member) in enumerate(linked):
        file = archive or member
        if file not in absent and not os.path.exists(path(file)):
            write(path(file), "a stand-in\n")
        source = f"{os.path.basename(archive).removesuffix('.a')}:{member}" if archive else os.path.basename(member)
        lines.append(f" 0001:{n * 16:08x}       _ZN6symbol{n}Ev   {0x140001000 + n * 16:016x} f   {source}")
    write(f"{root}/program.map", "\n".join(lines) + "\n")
    return f"{root}/program.map"


class Notices(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.stage = os.path.join(self.root, "stage")
        self.stage_program_licences()
        self.qt = None

    def stage_program_licences(self):
        # What cmake/Windows.cmake stages before notices.py runs.
        for name in ("LICENSE.txt", "FONT-LICENSE.txt"):
            write(f"{self.stage}/{name}", "licence\n")

    def run_notices(self, command, qt=None, map_file=None):
        if not qt:
            self.qt = self.qt or make_qt(self.root)
            qt = self.qt
        map_file = map_file or make_map(self.root)
        write(f"{self.root}/source-commit", "0123456789ab\n")
        args = [sys.executable, NOTICES, command, "--map", map_file, "--qt", qt,
                "--build-dir", f"{self.root}/build", "--library-dir", f"{self.root}/opt/lib",
                "--stage", self.stage,
                "--commit-file", f"{self.root}/source-commit"]
        if command == "package":
            args += ["--version", "1.0.0", "--qt-source", "x-1.0.0-qt-source.tar",
                     "--program-source", "x-1.0.0-source.tar"]
        return subprocess.run(args, capture_output=True, text=True)

    def notices(self):
        with open(f"{self.stage}/THIRD-PARTY-NOTICES.txt", encoding="utf-8", newline="") as f:
            return f.read()

    def test_notices_list_exactly_what_was_linked(self):
        result = self.run_notices("package")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = self.notices()
        self.assertNotIn("\n", text.replace("\r\n", ""), "Windows line ends only")
        for present in ("MORVANE GB ROM Simple Hacker (the program itself)", "The window's font",
                        "Qt 6.4.2: its licence, its source, and relinking the program", "Freetype 2 (in Qt)",
                        "Freetype 2 - BDF (in Qt)", "SipHash Algorithm (in Qt)", "The FreeType Project LICENSE",
                        "Copyright 2022 The FreeType\r\n Project", "2016-2022 The Qt Company Ltd.",
                        # Where the two sources are, and how to build the program from them.
                        "the source of\r\ncommit 0123456789ab, which this program was built from, is\r\n"
                        "  x-1.0.0-source.tar\r\n", "tar xf x-1.0.0-source.tar\r\n    tar xf x-1.0.0-qt-source.tar\r\n"
                        "    cd x-1.0.0\r\n    MORVANE_QT_SOURCE=$PWD/../x-1.0.0-qt-source bash scripts/windows.sh"):
            self.assertIn(present, text)
        self.assertNotIn("MD5", text, "not linked: no notice")
        for name in ("LGPL-3.0-only", "GPL-3.0-only", "GPL-2.0-only"):
            with open(f"{self.stage}/licences/{name}.txt", "rb") as f:
                self.assertEqual(f.read(), f"The text of {name}\r\n".encode())
        # The same bytes again.
        self.assertEqual(self.run_notices("package").returncode, 0)
        self.assertEqual(self.notices(), text)

    def test_check_fails_when_the_download_lacks_a_notice(self):
        self.assertEqual(self.run_notices("package").returncode, 0)
        text = self.notices()
        cases = [
            ("a section", lambda: write(f"{self.stage}/THIRD-PARTY-NOTICES.txt",
                                        text.replace("Freetype 2 - BDF (in Qt)", "Something else")),
             "Freetype 2 - BDF (in Qt)"),
            ("a GNU text", lambda: os.remove(f"{self.stage}/licences/LGPL-3.0-only.txt"),
             "licences/LGPL-3.0-only.txt"),
            ("the program's licence", lambda: os.remove(f"{self.stage}/LICENSE.txt"), "LICENSE.txt"),
            ("the notices", lambda: os.remove(f"{self.stage}/THIRD-PARTY-NOTICES.txt"), "THIRD-PARTY-NOTICES.txt"),
        ]
        for what, remove, named in cases:
            with self.subTest(removed=what):
                remove()
                result = self.run_notices("check")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, result.stderr)
                self.stage_program_licences()
                self.assertEqual(self.run_notices("package").returncode, 0)

    def test_a_part_linked_without_a_known_notice_stops_the_build(self):
        unknown_attribution = dict(ATTRIBUTIONS)
        unknown_attribution["src/3rdparty/newlib"] = ('{"Id": "newlib", "Name": "New"}', {})
        moved = dict(QT_LIBRARIES, **{"libQt6Core.a": ["qhash_moved.cpp.obj", "qstring.cpp.obj",
                                                        "qcryptographichash.cpp.obj"]})
        cases = [
            ("a bundled library no attribution covers",
             LINKED + [("qt/lib/libQt6BundledFoo.a", "foo.c.obj")], QT_LIBRARIES, ATTRIBUTIONS,
             "libQt6BundledFoo.a (1 linked: foo.c.obj)"),
            ("a library from nowhere known",
             LINKED + [("opt/lib/libextra.a", "extra.o")], QT_LIBRARIES, ATTRIBUTIONS, "libextra.a (1 linked: extra.o)"),
            ("an attribution the table does not know", LINKED, QT_LIBRARIES, unknown_attribution, "newlib"),
            ("an object the table names, gone from Qt", LINKED, moved, ATTRIBUTIONS,
             "siphash: libQt6Core.a holds no qhash.cpp.obj"),
        ]
        # What the map names, but the folders the link searched do not hold
        # once, or hold twice.
        cases += [
            ("a library that is nowhere", LINKED + [("opt/lib/libgone.a", "gone.o")], QT_LIBRARIES, ATTRIBUTIONS,
             "libgone.a, which"),
            ("an object in the program's tree and in Qt's", LINKED + [("", "qt/lib/objects/main.cpp.obj")],
             QT_LIBRARIES, ATTRIBUTIONS, "main.cpp.obj, which"),
        ]
        for what, linked, libraries, attributions, named in cases:
            with self.subTest(what):
                shutil.rmtree(f"{self.root}/qt", ignore_errors=True)
                qt = make_qt(self.root, libraries, attributions)
                map_file = make_map(self.root, linked, absent=["opt/lib/libgone.a"])
                result = self.run_notices("package", qt=qt, map_file=map_file)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, result.stderr)

    def test_qt_source_holds_the_source_as_kept(self):
        qt = make_qt(self.root)
        script = f"{self.root}/windows-qt.sh"
        write(script, "#!/bin/sh\n")
        tars = []
        for out in ("a.tar", "b.tar"):
            subprocess.run([sys.executable, NOTICES, "qt-source", "--qt", qt, "--out", f"{self.root}/{out}",
                            "--folder", "x-qt-source", "--script", script], check=True)
            with open(f"{self.root}/{out}", "rb") as f:
                tars.append(f.read())
        self.assertEqual(tars[0], tars[1], "the same bytes each time")
        with tarfile.open(f"{self.root}/a.tar") as tar:
            members = {m.name: m for m in tar.getmembers()}
            self.assertEqual(sorted(members), sorted(
                ["x-qt-source"] + [f"x-qt-source/{n}" for n in os.listdir(f"{qt}/source") + ["windows-qt.sh", "README.txt"]]))
            self.assertEqual(tar.extractfile("x-qt-source/qt6-base_6.4.2+dfsg.orig.tar.xz").read(), b"upstream")
            self.assertEqual({(m.uid, m.uname, m.mtime) for m in members.values()}, {(0, "", 1767225600)})


if __name__ == "__main__":
    NOTICES = os.path.join(sys.argv.pop(1), "packaging", "windows", "notices.py")
    unittest.main()
