#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

// The eight bytes of a MORVANE cartridge image that this tool reads and
// writes, in the order they are always read and written.
struct PatchRecord {
    std::uint8_t hookSite = 0;         // XOR A (0xAF) that sets the start level, or RST 38h (0xFF)
    std::uint8_t vectorOpcode = 0;     // first byte of the RST 38h routine: LD A,n (0x3E) once hooked
    std::uint8_t startLevel = 0;       // n of that LD A,n: the level a new game starts in
    std::uint8_t vectorReturn = 0;     // RET (0xC9) that ends the routine
    std::uint8_t livesInGame = 0;
    std::uint8_t energyFirstLife = 0;
    std::uint8_t energyLaterLives = 0;
    std::uint8_t livesDecrement = 0;   // DEC (HL) (0x35) takes a life away; NOP (0x00) never does

    friend bool operator==(const PatchRecord&, const PatchRecord&) = default;
};

struct Cell {
    std::string_view name;
    std::uint8_t PatchRecord::*field;
    int position;         // 1-based, as ROM hackers count bytes in the image
    std::int64_t offset;  // 0-based, what the file is addressed with
};

// The only place the image's addresses live: reading and writing both walk this table.
inline constexpr std::array<Cell, 8> kCells{{
    {"hookSite", &PatchRecord::hookSite, 955, 0x3BA},
    {"vectorOpcode", &PatchRecord::vectorOpcode, 57, 0x38},
    {"startLevel", &PatchRecord::startLevel, 58, 0x39},
    {"vectorReturn", &PatchRecord::vectorReturn, 59, 0x3A},
    {"livesInGame", &PatchRecord::livesInGame, 21462, 0x53D5},
    {"energyFirstLife", &PatchRecord::energyFirstLife, 21457, 0x53D0},
    {"energyLaterLives", &PatchRecord::energyLaterLives, 8656, 0x21CF},
    {"livesDecrement", &PatchRecord::livesDecrement, 26987, 0x696A},
}};

// Iterator algorithms rather than std::ranges ones: libc++ 14 (Debian 12's
// clang) has neither ranges::all_of nor ranges::max.
static_assert(std::all_of(kCells.begin(), kCells.end(), [](const Cell& cell) { return cell.offset == cell.position - 1; }),
              "seeking to a 1-based position instead of its offset shifts every access by one byte");

// An image shorter than this does not hold every cell.
inline constexpr std::int64_t kMinimumImageSize =
    std::max_element(kCells.begin(), kCells.end(),
                     [](const Cell& a, const Cell& b) { return a.offset < b.offset; })->offset + 1;

// The game's levels in order; a label's index is the startLevel byte that selects it.
// Level 6 has no bonus part.
inline constexpr std::array<std::string_view, 17> LevelTable{
    "Nivel 1 Part 1", "Nivel 1 Part 2", "Nivel 1 Bonus",
    "Nivel 2 Part 1", "Nivel 2 Part 2", "Nivel 2 Bonus",
    "Nivel 3 Part 1", "Nivel 3 Part 2", "Nivel 3 Bonus",
    "Nivel 4 Part 1", "Nivel 4 Part 2", "Nivel 4 Bonus",
    "Nivel 5 Part 1", "Nivel 5 Part 2", "Nivel 5 Bonus",
    "Nivel 6 Part 1", "Nivel 6 Part 2",
};

enum class LevelHookState { Hooked, Pristine, Incorrect, Unrecognised };

enum class LivesSwitch { On, Off, Neither };

namespace opcode {
inline constexpr std::uint8_t Nop = 0x00;
inline constexpr std::uint8_t DecHl = 0x35;
inline constexpr std::uint8_t LdA = 0x3E;
inline constexpr std::uint8_t XorA = 0xAF;
inline constexpr std::uint8_t Ret = 0xC9;
inline constexpr std::uint8_t Rst38 = 0xFF;
}  // namespace opcode

LevelHookState classifyLevelHook(std::uint8_t hookSite, std::uint8_t vectorOpcode);
LivesSwitch classifyLivesSwitch(std::uint8_t livesDecrement);

void installHook(PatchRecord& record, std::uint8_t level);
void setLivesSwitch(PatchRecord& record, LivesSwitch lives);
