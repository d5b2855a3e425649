#!/usr/bin/env python3
"""Writes the program's Windows icon: the icon that assets/make_assets.py
draws, at 16, 32, 48, 64, 128 and 256 px in one .ico. Each size is stored as
a 32-bit RGBA PNG, which Windows reads from Vista on. The build runs it; the
same command always gives the same bytes.

usage: make_ico.py OUTPUT.ico
"""
import struct
import sys
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "assets"))
from make_assets import CLEAR, PALETTE, draw_icon  # noqa: E402

# Explorer's small and large icons, the taskbar's at 100 % to 200 %, and the tile's.
SIZES = (16, 32, 48, 64, 128, 256)


def rgba_png(canvas):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    colours = [bytes(rgb) + b"\xff" for rgb in PALETTE]
    raw = b"".join(b"\x00" + b"".join(b"\x00\x00\x00\x00" if c == CLEAR else colours[c] for c in row)
                   for row in canvas.px)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    images = [(size, rgba_png(draw_icon(size // 16))) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in images:
        # A width and height of 0 mean 256.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    Path(sys.argv[1]).write_bytes(header + entries + b"".join(png for _, png in images))


if __name__ == "__main__":
    main()
