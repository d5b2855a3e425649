#!/usr/bin/env python3
"""Draw the artwork of this MORVANE cartridge editor as Game Boy pixel art.

Draws:
  title.png    256x160 indexed PNG, the title scene: the MORVANE logo in
               our own block font, sky, clouds, hills, floating brick
               platforms, the hero, coins, a heart and a slime on the grass.
  icon-32.png  32x32 indexed PNG: the hero's hooded head on a rounded tile.
  icon-48.png  48x48 indexed PNG: the same 16x16 design at 3x; and so on
               for icon-64.png (4x) and icon-128.png (8x).

Only the Python standard library is used. Regenerate from the repository
root with:

  python3 assets/make_assets.py

The output is deterministic: the same command always gives the same bytes.
"""

import struct
import zlib
from pathlib import Path

# The four shades of the original Game Boy screen, darkest first.
PALETTE = [(0x0F, 0x38, 0x0F), (0x30, 0x62, 0x30), (0x8B, 0xAC, 0x0F), (0x9B, 0xBC, 0x0F)]
INK, DARK, LIGHT, PAPER = 0, 1, 2, 3
CLEAR = 4  # transparent index, used by the icons only

# --------------------------------------------------------------------------
# Sprites: one character per pixel. '0'..'3' are shades, '.' is transparent.
# --------------------------------------------------------------------------

HERO = """
.......00.......
......0110......
.....011110.....
...0011111100...
..011111111110..
.01111111111110.
.01133333333110.
0113333333333110
0113303333033110
0113303333033110
0112333333332110
.01133333333110.
..000011110000..
.03301111110330.
.03302222220330.
..000222222000..
...0000000000...
...0222222220...
...0110..0110...
..00000..00000..
"""

SLIME = """
.....0000.....
...00111100...
..0111111110..
.011211111110.
.012211111110.
01113311331110
01113011301110
01111111111110
01111111111110
.000000000000.
"""

COIN = """
..0000..
.022110.
02213110
02213110
02213110
02213110
.011110.
..0000..
"""

HEART = """
.00..00.
03300110
03111110
01111110
.011110.
..0110..
...00...
"""

BIRD = """
00.00
..0..
"""

CLOUD = """
..........0000..........
........00333300........
....0000333333330.......
...03333333333333000....
..0333333333333333330...
.03333333333333333333000
033333333333333333333330
033333333333333333333330
.02233333333333333332220
..000222222222222222000.
.....000000000000000....
"""

SMALL_CLOUD = """
....0000......
..00333300000.
.0333333333330
03333333333330
02233333333220
.000222222000.
....000000....
"""

BUSH = """
.....0000.....00....
...00111100..0110...
..0112111110011110..
.011221111111121110.
01111111111111111110
01111111111111111110
"""

# The hero's head as drawn on the icon, 12x12.
ICON_HEAD = """
.....00.....
....0110....
..00111100..
.0111111110.
011111111110
011333333110
013333333310
013003300310
013003300310
012333333210
.0133333310.
..00000000..
"""

# --------------------------------------------------------------------------
# Block font: 7 rows high, 2-pixel stems, drawn for this program.
# --------------------------------------------------------------------------

FONT = {
    "A": ".####.|##..##|##..##|######|##..##|##..##|##..##",
    "E": "######|##....|##....|#####.|##....|##....|######",
    "H": "##..##|##..##|##..##|######|##..##|##..##|##..##",
    "M": "##...##|###.###|#######|##.#.##|##...##|##...##|##...##",
    "N": "##...##|###..##|####.##|##.####|##..###|##...##|##...##",
    "O": ".####.|##..##|##..##|##..##|##..##|##..##|.####.",
    "P": "#####.|##..##|##..##|#####.|##....|##....|##....",
    "R": "#####.|##..##|##..##|#####.|##.##.|##..##|##..##",
    "S": ".#####|##....|##....|.####.|....##|....##|#####.",
    "T": "######|..##..|..##..|..##..|..##..|..##..|..##..",
    "U": "##..##|##..##|##..##|##..##|##..##|##..##|.####.",
    "V": "##..##|##..##|##..##|##..##|##..##|.####.|..##..",
    " ": "...|...|...|...|...|...|...",
}


def parse(art):
    rows = art.strip().splitlines()
    assert len({len(r) for r in rows}) == 1, "ragged sprite rows"
    return rows


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, c)

    def sprite(self, art, x, y, scale=1, flip=False):
        rows = parse(art)
        for j, row in enumerate(rows):
            if flip:
                row = row[::-1]
            for i, ch in enumerate(row):
                if ch == ".":
                    continue
                self.rect(x + i * scale, y + j * scale, scale, scale, int(ch))

    def png(self):
        """Indexed (palette) PNG; index CLEAR, if used, becomes fully transparent."""
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        raw = b"".join(b"\x00" + bytes(row) for row in self.px)
        transparent = any(CLEAR in row for row in self.px)
        plte = b"".join(bytes(rgb) for rgb in PALETTE) + (bytes(PALETTE[INK]) if transparent else b"")
        trns = chunk(b"tRNS", bytes([255, 255, 255, 255, 0])) if transparent else b""
        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 3, 0, 0, 0))
                + chunk(b"PLTE", plte)
                + trns
                + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def text_mask(text, scale, gap=1):
    """Pixel set of `text` in the block font, top-left at (0, 0)."""
    pts, x = set(), 0
    for ch in text:
        rows = FONT[ch].split("|")
        for j, row in enumerate(rows):
            for i, bit in enumerate(row):
                if bit == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            pts.add((x + i * scale + dx, j * scale + dy))
        x += (len(rows[0]) + gap) * scale
    return pts, x - gap * scale


def draw_text(cv, text, cx, y, scale, colour):
    pts, width = text_mask(text, scale)
    x0 = cx - width // 2
    for (x, yy) in pts:
        cv.put(x0 + x, y + yy, colour)


def draw_logo(cv, text, top, scale=4, depth=3):
    """Chunky logo: lit letters on a dark extruded base, outlined in ink."""
    pts, width = text_mask(text, scale, gap=1)
    x0 = cv.w // 2 - width // 2
    face = {(x0 + x, top + y) for (x, y) in pts}
    side = {(x, y + d) for (x, y) in face for d in range(1, depth + 1)} - face
    solid = face | side
    outline = {(x + dx, y + dy) for (x, y) in solid
               for dx in (-1, 0, 1) for dy in (-1, 0, 1)} - solid
    for (x, y) in outline | side:
        cv.put(x, y, INK if (x, y) in outline else DARK)
    band = top + 7 * scale * 5 // 8  # lower band of each letter is shaded
    for (x, y) in face:
        cv.put(x, y, LIGHT if y >= band else PAPER)


def draw_hill(cv, cx, top, half_width, base):
    """A round-topped hill (parabola) with an outline and a few tufts."""
    for x in range(cx - half_width, cx + half_width + 1):
        t = (x - cx) / half_width
        y_top = int(round(top + (base - top) * t * t))
        for y in range(y_top, base):
            cv.put(x, y, LIGHT)
        cv.put(x, y_top, DARK)
        cv.put(x, y_top + 1, DARK if abs(t) > 0.55 else LIGHT)
    # Tufts: a regular grid of small dark marks inside the hill.
    for y in range(top + 8, base, 8):
        for x in range(cx - half_width, cx + half_width, 12):
            xx = x + (4 if (y // 8) % 2 else 10)
            t = (xx - cx) / half_width
            if abs(t) < 1 and y > top + (base - top) * t * t + 5:
                cv.put(xx, y, DARK)
                cv.put(xx + 1, y - 1, DARK)
                cv.put(xx + 2, y, DARK)


def brick(cv, x, y):
    """One 8x8 platform block."""
    cv.rect(x, y, 8, 8, DARK)
    cv.rect(x, y, 8, 1, LIGHT)
    cv.rect(x, y, 1, 8, LIGHT)
    cv.rect(x, y + 7, 8, 1, INK)
    cv.rect(x + 7, y, 1, 8, INK)
    cv.put(x + 2, y + 2, PAPER)


def ground(cv, top):
    """Grass strip on top, earth tiles below, to the bottom edge."""
    cv.rect(0, top, cv.w, cv.h - top, DARK)
    cv.rect(0, top, cv.w, 1, INK)
    cv.rect(0, top + 1, cv.w, 4, LIGHT)
    for x in range(0, cv.w, 4):  # grass blades hanging over the earth
        cv.put(x, top + 5, LIGHT)
        cv.put(x + 1, top + 5, LIGHT)
        cv.put(x + 1, top + 6, LIGHT)
    cv.rect(0, top + 7, cv.w, 1, INK)
    for row, y in enumerate(range(top + 8, cv.h, 8)):
        for x in range(-8 + (row % 2) * 8, cv.w, 16):
            cv.rect(x, y + 7, 16, 1, INK)
            cv.rect(x + 15, y, 1, 8, INK)
            cv.put(x + 4, y + 3, INK)
            cv.put(x + 10, y + 5, LIGHT)


def draw_title():
    cv = Canvas(256, 160, PAPER)

    # Sky: a dithered band at the top fading into the lightest shade.
    for y in range(12):
        for x in range(cv.w):
            if y < 3 or (y < 7 and (x + y) % 2 == 0) or (y % 2 == 1 and (x + y) % 4 == 0):
                cv.put(x, y, LIGHT)

    # Clouds and a pair of birds.
    cv.sprite(CLOUD, 8, 66)
    cv.sprite(CLOUD, 208, 58, flip=True)
    cv.sprite(SMALL_CLOUD, 120, 70)
    cv.sprite(SMALL_CLOUD, 236, 26, flip=True)
    cv.sprite(SMALL_CLOUD, 4, 22)
    cv.sprite(BIRD, 60, 82)
    cv.sprite(BIRD, 68, 78)

    # Hills and bushes along the horizon.
    draw_hill(cv, 40, 114, 64, 136)
    draw_hill(cv, 226, 94, 56, 136)
    draw_hill(cv, 130, 112, 44, 136)
    cv.sprite(BUSH, 66, 130)
    cv.sprite(BUSH, 196, 130, flip=True)

    # Logo and prompt.
    draw_logo(cv, "MORVANE", 14)
    draw_text(cv, "PUSH START", cv.w // 2, 56, 1, INK)

    # Floating platforms.
    for i in range(5):
        brick(cv, 16 + i * 8, 106)
    for i in range(3):
        brick(cv, 92 + i * 8, 96)
    for i in range(6):
        brick(cv, 156 + i * 8, 104)

    # Coins over the left platform and in a jump arc, a heart up high.
    for x, y in [(20, 94), (32, 94), (44, 94), (68, 96), (78, 86),
                 (128, 80), (140, 86)]:
        cv.sprite(COIN, x, y)
    cv.sprite(HEART, 100, 84)

    # The hero on the right platform, a slime creeping along the grass.
    cv.sprite(HERO, 172, 84)
    cv.sprite(SLIME, 128, 126)

    ground(cv, 136)
    return cv


# Window icons (32, 48) and what desktops and software centres show (64, 128).
ICON_SIZES = (32, 48, 64, 128)


def draw_icon(scale):
    """Rounded tile with the hero's head, on a 16x16 grid, scaled by `scale`."""
    grid = Canvas(16, 16, CLEAR)
    grid.rect(1, 0, 14, 16, INK)
    grid.rect(0, 1, 16, 14, INK)
    grid.rect(1, 1, 14, 14, LIGHT)
    grid.rect(2, 1, 12, 1, PAPER)          # top shine
    grid.rect(1, 13, 14, 2, DARK)          # ground under the head
    grid.sprite(ICON_HEAD, 2, 3)
    cv = Canvas(16 * scale, 16 * scale, CLEAR)
    for y in range(16):
        for x in range(16):
            cv.rect(x * scale, y * scale, scale, scale, grid.px[y][x])
    return cv


def main():
    here = Path(__file__).resolve().parent
    for size in ICON_SIZES:
        (here / f"icon-{size}.png").write_bytes(draw_icon(size // 16).png())
    (here / "title.png").write_bytes(draw_title().png())


if __name__ == "__main__":
    main()
