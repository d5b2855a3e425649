#!/usr/bin/python3
"""The steps of the Windows downloads that must give the same bytes from every
build of one commit (cmake/Windows.cmake runs them):

  zip FOLDER ZIP EPOCH      packs FOLDER into ZIP: the names in order, each
                            dated with the time in the file EPOCH, no owner
                            or permissions of the build machine
  nsis FOLDER OUT           writes the installer's lists of FOLDER's files,
                            in order (the macros INSTALL_FILES,
                            UNINSTALL_FILES and FOR_EACH_FILE, for
                            packaging/windows/installer.nsi)
  sums OUT FILE...          writes OUT in sha256sum's format
"""
import hashlib
import os
import sys
import time
import zipfile


def entries(folder):
    """FOLDER's subfolders and files, relative to it, '/'-separated, sorted."""
    folders, files = [], []
    for here, subfolders, names in os.walk(folder):
        relative = os.path.relpath(here, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        folders += [prefix + name for name in subfolders]
        files += [prefix + name for name in names]
    return sorted(folders), sorted(files)


def pack_zip(folder, archive, epoch_file):
    # Zip stores local times without a zone: the UTC time, as Info-ZIP does under TZ=UTC.
    stamp = time.gmtime(int(open(epoch_file).read()))[:6]
    top = os.path.basename(os.path.normpath(folder))
    folders, files = entries(folder)
    with zipfile.ZipFile(archive + ".tmp", "w") as z:
        for name in [""] + folders:
            info = zipfile.ZipInfo(f"{top}/{name}".rstrip("/") + "/", stamp)
            info.create_system = 0            # MS-DOS attributes, as Windows' own zip writes them
            info.external_attr = 0x10         # a directory
            z.writestr(info, b"")
        for name in files:
            info = zipfile.ZipInfo(f"{top}/{name}", stamp)
            info.create_system = 0
            info.external_attr = 0x20         # an ordinary file (archive bit)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(archive + ".tmp", archive)


def nsis(folder, out):
    def path(base, name=""):
        """BASE\\NAME, quoted for NSIS, with NAME's own $ and " escaped."""
        name = name.replace("$", "$$").replace('"', '$\\"').replace("/", "\\")
        return '"' + (base + "\\" + name if name else base) + '"'
    folders, files = entries(folder)
    lines = ["; Made by package.py from the files of the .zip.", "!macro INSTALL_FILES"]
    current = None
    for name in files:
        parent = os.path.dirname(name)
        if parent != current:
            lines.append(f"    SetOutPath {path('$INSTDIR', parent)}")
            current = parent
        lines.append(f"    File {path('${FILES}', name)}")
    lines += ['    SetOutPath "$INSTDIR"', "!macroend", "", "!macro UNINSTALL_FILES"]
    lines += [f"    Delete {path('$INSTDIR', name)}" for name in files]
    # Only emptied folders go: RMDir without /r leaves anything the user put there.
    lines += [f"    RMDir {path('$INSTDIR', name)}" for name in reversed(folders)]
    lines += ["!macroend", "", "; Runs the macro DO on each installed file's path.", "!macro FOR_EACH_FILE DO"]
    lines += [f"    !insertmacro ${{DO}} {path('$INSTDIR', name)}" for name in files]
    lines += ["!macroend", ""]
    text = "\n".join(lines)
    if not os.path.exists(out) or open(out).read() != text:
        with open(out, "w") as f:
            f.write(text)


def sums(out, files):
    with open(out, "w") as f:
        for path in files:
            with open(path, "rb") as data:
                f.write(f"{hashlib.sha256(data.read()).hexdigest()}  {os.path.basename(path)}\n")


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"zip": pack_zip, "nsis": nsis, "sums": lambda out, *files: sums(out, files)}[command](*arguments)
