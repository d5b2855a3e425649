"""Cartridge images made by the Python harnesses: filler bytes everywhere, the
eight cells set. The filler is TestImage.h's, so an image made here and one
made by the C++ tests hold the same bytes."""

SIZE = 32 * 1024

# An unpatched image: XOR A at the hook site and a zero at the RST 38h vector.
PRISTINE = {0x3BA: 0xAF, 0x38: 0x00, 0x39: 0x11, 0x3A: 0x22, 0x53D5: 3, 0x53D0: 4, 0x21CF: 5, 0x696A: 0x35}

# The filler repeats every 64 KiB: built once, it makes an image of any size.
_BLOCK = bytes(((i * 7 + 13) ^ (i >> 8)) & 0xFF for i in range(64 * 1024))


def filler(size=SIZE):
    """SIZE bytes that each differ from their neighbours, so a write one byte off shows."""
    return (_BLOCK * (size // len(_BLOCK) + 1))[:size]


def image(cells, size=SIZE):
    """The filler with CELLS ({offset: byte}) set."""
    data = bytearray(filler(size))
    for offset, value in cells.items():
        data[offset] = value
    return bytes(data)


def make_image(path, cells, size=SIZE):
    """Writes image(CELLS, SIZE) to PATH and returns its bytes."""
    data = image(cells, size)
    with open(path, "wb") as f:
        f.write(data)
    return data


def cells(hook_site, vector, level, lives, energy_first, energy_later, lives_decrement):
    """The eight cells by what they hold: the hook site (0x3BA), the RST 38h
    vector (0x38) and the level byte after it, the three numbers, and the
    lives decrement (0x696A). The routine's last byte is not a RET, so a test
    sees Save write it."""
    return {0x3BA: hook_site, 0x38: vector, 0x39: level, 0x3A: 0x77,
            0x53D5: lives, 0x53D0: energy_first, 0x21CF: energy_later, 0x696A: lives_decrement}
