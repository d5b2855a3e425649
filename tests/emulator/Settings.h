#pragma once

// The five settings a user chooses in the window, and a save of them through
// RomFile made as the window makes it: open, read the cells, change them, write.

#include "PatchMap.h"
#include "RomFile.h"

#include <cstdint>
#include <optional>
#include <string>

struct Settings {
    std::uint8_t level = 0;
    std::uint8_t lives = 0;
    std::uint8_t energyFirstLife = 0;
    std::uint8_t energyLaterLives = 0;
    bool infiniteLives = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline std::optional<RomError> saveSettings(const std::string& path, const Settings& settings)
{
    RomFile rom;
    if (auto error = rom.open(path))
        return error;
    PatchRecord record;
    if (auto error = rom.readCells(record))
        return error;
    installHook(record, settings.level);
    record.livesInGame = settings.lives;
    record.energyFirstLife = settings.energyFirstLife;
    record.energyLaterLives = settings.energyLaterLives;
    setLivesSwitch(record, settings.infiniteLives ? LivesSwitch::On : LivesSwitch::Off);
    return rom.writeCells(record);
}
