#!/usr/bin/python3
"""Cut the window's font out of DejaVu Sans Condensed.

Writes window-font.ttf: DejaVu Sans Condensed (Book) with only the characters
the window, its messages and the file dialog show in Western European text
(Basic Latin, Latin-1, Latin Extended-A, common punctuation, the euro sign).
The program carries it as a resource, so it looks the same on every system;
any other character (a Greek or Chinese file name, say) comes from the
system's fonts through Qt's font fallback.

The glyphs, their hinting, metrics, kerning and other layout tables are kept
as they are, so the text looks exactly as with the installed font. The font is
renamed, as the Bitstream Vera licence asks of changed fonts, so that it can
never be mistaken for an installed DejaVu font, nor they for it.

Needs fontTools (Debian: python3-fonttools) and the font (fonts-dejavu-extra).
Regenerate from the repository root with:

  /usr/bin/python3 assets/make_font.py [SOURCE.ttf]

The output is deterministic: the same source font gives the same bytes.
"""

import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"
OUTPUT = Path(__file__).resolve().parent / "window-font.ttf"

# Must match kWindowFontFamily in ui/WindowFont.h and the family in ui/Form1.ui.
FAMILY = "MORVANE DejaVu Sans Condensed"
POSTSCRIPT_NAME = "MORVANEDejaVuSansCondensed"

CHARACTERS = [
    *range(0x0020, 0x007F),  # Basic Latin
    *range(0x00A0, 0x0180),  # Latin-1 Supplement, Latin Extended-A
    *range(0x2010, 0x2028),  # dashes, quotes, bullet, ellipsis
    0x2030, 0x2039, 0x203A,  # per mille, single guillemets
    0x20AC,  # euro
    0x2122,  # trade mark
    0x2212,  # minus
    0xFFFD,  # replacement character
    # The ligatures fi, fl, ff, ffi, ffl, st: the text uses them through the
    # font's layout tables, and without their own code points FreeType's
    # auto-hinter would hint them unlike the installed font does.
    *range(0xFB00, 0xFB07),
]


def main() -> None:
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    # Glyphs keep their stored bounding boxes: recomputed, some move by one
    # unit and are drawn unlike the installed font's.
    font = TTFont(source, recalcTimestamp=False, recalcBBoxes=False)

    options = subset.Options()
    options.layout_features = ["*"]  # every feature, so shaping stays as it was
    options.legacy_kern = True
    options.hinting = True
    options.name_IDs = ["*"]  # keeps the copyright and licence notices
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.drop_tables += ["FFTM", "MATH"]  # a build stamp, and math layout the window never uses
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=CHARACTERS)
    subsetter.subset(font)

    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 3, 4, 16, 21):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = POSTSCRIPT_NAME
        elif record.nameID in (17, 22):
            record.string = "Book"

    font.save(OUTPUT)
    print(f"{OUTPUT.name}: {OUTPUT.stat().st_size} bytes, {len(font.getGlyphOrder())} glyphs")


if __name__ == "__main__":
    main()
