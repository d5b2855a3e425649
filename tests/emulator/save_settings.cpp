// Saves the five settings into an image through RomFile, as the window's
// Save does. The emulator tests run it under strace to cut a save short or
// make one of its system calls fail.
//
// usage: save_settings IMAGE LEVEL LIVES ENERGY_FIRST_LIFE ENERGY_LATER_LIVES yes|no
// Exits 0 once saved; 1 with the error message on stderr; 2 on a usage error.

#include "Settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool toByte(const char* text, std::uint8_t& byte)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 255)
        return false;
    byte = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    const std::string infinite = argc == 7 ? argv[6] : "";
    if (argc != 7 || !toByte(argv[2], settings.level) || !toByte(argv[3], settings.lives)
        || !toByte(argv[4], settings.energyFirstLife) || !toByte(argv[5], settings.energyLaterLives)
        || (infinite != "yes" && infinite != "no")) {
        std::fputs("usage: save_settings IMAGE LEVEL LIVES ENERGY_FIRST_LIFE ENERGY_LATER_LIVES yes|no\n", stderr);
        return 2;
    }
    settings.infiniteLives = infinite == "yes";

    if (const auto error = saveSettings(argv[1], settings)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    return 0;
}
