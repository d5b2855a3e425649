#!/usr/bin/python3
"""Where Windows looks for the DLLs each program imports: only in System32.

usage: dll_search.py PROGRAM.exe...

Each program must carry a load configuration whose DependentLoadFlags are
LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800), and import at its start only Windows'
KnownDLLs (which Windows loads from System32 whatever the flags) and API
sets; every other DLL it needs must be delay-loaded, after it has told
LoadLibrary to look in System32 only (app/SystemDllsWindows.cpp). Read from
the PE file itself, as Windows' loader reads it."""
import struct
import sys

LOAD_CONFIG, DELAY_IMPORT, IMPORT = 10, 13, 1
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# DependentLoadFlags in a PE32+ IMAGE_LOAD_CONFIG_DIRECTORY64, a WORD, which
# a load configuration of fewer bytes does not reach.
DEPENDENT_LOAD_FLAGS = 78
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows
# 10 and 11: Windows loads them from System32 only.
KNOWN_DLLS = {"advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus", "imagehlp",
              "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4",
              "sechost", "setupapi", "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32"}


class Image:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise ValueError(f"{path} is not a 64-bit (PE32+) program")
        count = struct.unpack_from("<I", self.data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 112 + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", self.data, table + 40 * i) for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} is in no section")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def dlls(self, index, entry_size, name_at):
        """The DLL names of the import (or delay import) directory."""
        rva, _ = self.directory(index)
        names = []
        while rva:
            entry = self.offset(rva + len(names) * entry_size)
            name = struct.unpack_from("<I", self.data, entry + name_at)[0]
            if not any(self.data[entry:entry + entry_size]):
                break
            names.append(self.string(name))
        return names

    def dependent_load_flags(self):
        """None without a load configuration or one too short to hold them."""
        rva, size = self.directory(LOAD_CONFIG)
        if not rva:
            return None
        start = self.offset(rva)
        declared = struct.unpack_from("<I", self.data, start)[0]
        if min(size, declared) < DEPENDENT_LOAD_FLAGS + 2:
            return None
        return struct.unpack_from("<H", self.data, start + DEPENDENT_LOAD_FLAGS)[0]


def problems(path):
    image = Image(path)
    found = []
    flags = image.dependent_load_flags()
    if flags is None:
        found.append("no load configuration with DependentLoadFlags")
    elif flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        found.append(f"DependentLoadFlags {flags:#x}, not {LOAD_LIBRARY_SEARCH_SYSTEM32:#x} (System32 only)")
    imported = image.dlls(IMPORT, 20, 12)
    delayed = image.dlls(DELAY_IMPORT, 32, 4)
    searched = [dll for dll in imported if not dll.lower().startswith("api-ms-win-")
                and dll.lower().removesuffix(".dll") not in KNOWN_DLLS]
    if searched:
        found.append("imports at its start DLLs that are not KnownDLLs (delay-load them): " + " ".join(searched))
    return found, flags, imported, delayed


def main():
    failed = False
    for path in sys.argv[1:]:
        found, flags, imported, delayed = problems(path)
        if found:
            failed = True
            for problem in found:
                print(f"{path}: {problem}", file=sys.stderr)
        else:
            print(f"{path}: DependentLoadFlags {flags:#x}; at its start {len(imported)} KnownDLLs and API sets, "
                  f"delay-loaded: {' '.join(delayed) or 'none'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
