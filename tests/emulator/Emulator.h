#pragma once

// Runs a cartridge image on Debian's mGBA emulator core, headless, for a few
// frames, and reads back what the test cartridge's program stored.

#include <cstdint>
#include <string>
#include <vector>

struct Play {
    bool finished = false;  // the done marker is there: the program ran to its end
    std::uint8_t startLevel = 0;
    std::uint8_t lives = 0;
    std::uint8_t energyFirstLife = 0;
    std::uint8_t energyLaterLives = 0;
    std::uint8_t livesLeft = 0;
    std::uint8_t livesLost = 0;

    friend bool operator==(const Play&, const Play&) = default;
};

// Throws std::runtime_error if the core cannot be made or refuses the image.
Play play(const std::vector<std::uint8_t>& image);

std::string describe(const Play& play);
