// Plays the eight cells of a saved image in the test cartridge on the mGBA
// core and prints what the game did, e.g. for the end-to-end test:
//   finished, start level 8, lives 5, energy of the first life 3, ...
// The cells are taken from the image and put into the test cartridge's
// program, so any image that holds them can be played, whatever its other bytes.
//
// usage: play_cartridge IMAGE
// Exits 0 if the game ran to its end, 1 if it did not, 2 if it could not be run.

#include "Cartridge.h"
#include "Emulator.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: play_cartridge IMAGE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const cartridge::Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || image.size() < cartridge::kSize) {
        std::fprintf(stderr, "cannot read a 32 KiB image from %s\n", argv[1]);
        return 2;
    }
    try {
        const Play result = play(cartridge::build(cartridge::cellsOf(image)));
        std::printf("%s\n", describe(result).c_str());
        return result.finished ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
