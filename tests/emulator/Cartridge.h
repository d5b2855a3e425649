#pragma once

// A 32 KiB ROM-only Game Boy cartridge written for these tests: a program of
// a few dozen instructions that passes through each of the eight cells the
// tool patches, the way the game does, and stores what it saw in work RAM.
// No game code, logo or header is copied; the header is all zero, which the
// emulator core runs as a ROM-only 32 KiB cartridge starting at 0x0100.
//
// The cells are placed at their offsets written out here, not taken from the
// tool's own table, so a wrong offset in that table shows as a wrong result.
//
//   0x0100  NOP; JP 0x0150                 entry (no boot ROM is run)
//   0x0150  DI; LD SP,0xFFFE; clear 0xC000..0xC00F; BC = DE = 0; JP 0x03B8
//   0x03B8  LD A,0x77                      a value no level has
//   0x03BA  cell: XOR A (level 0), or RST 38h into the routine at 0x0038
//   0x03BB  LD (0xC000),A                  -> start level
//   0x03BE  JP 0x21CE
//   0x0038  cells: LD A,level; RET         (all zero, NOPs, in the pristine game)
//   0x21CE  LD A,n  (n at 0x21CF)          -> 0xC003 energy of later lives
//   0x21D3  JP 0x53CF
//   0x53CF  LD A,n  (n at 0x53D0)          -> 0xC002 energy of the first life
//   0x53D4  LD A,n  (n at 0x53D5)          -> 0xC001 lives in game
//   0x53D9  JP 0x6960
//   0x6960  the game: the counter at 0xC004 starts at the lives; while it is
//           not zero, the instruction at 0x696A runs on it, DEC (HL) losing a
//           life or NOP losing none, and 0xC005 counts the rounds (it wraps to
//           0 after 256, so lives that never run out read as 0 lost)
//   0x6972  "OK" at 0xC00E, then a tight loop: the done marker
//
// Everything else is zero (NOP), so a program that runs away, e.g. through
// RST 38h into a routine still missing its RET, slides on to 0x0100, starts
// again, and never stores the done marker.

#include "PatchMap.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace cartridge {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSize = 32 * 1024;

// Work RAM addresses of what the program stores.
inline constexpr std::uint16_t kStartLevel = 0xC000;
inline constexpr std::uint16_t kLives = 0xC001;
inline constexpr std::uint16_t kEnergyFirstLife = 0xC002;
inline constexpr std::uint16_t kEnergyLaterLives = 0xC003;
inline constexpr std::uint16_t kLivesLeft = 0xC004;
inline constexpr std::uint16_t kLivesLost = 0xC005;
inline constexpr std::uint16_t kDoneMarker = 0xC00E;  // 'O', 'K'

// What an unpatched game holds in the eight cells: XOR A, no routine, 3 lives,
// energies 4 and 5, losing a life with DEC (HL).
inline constexpr PatchRecord kPristine{0xAF, 0x00, 0x00, 0x00, 3, 4, 5, 0x35};

inline void put(Bytes& rom, std::size_t at, std::initializer_list<std::uint8_t> code)
{
    for (std::uint8_t byte : code)
        rom.at(at++) = byte;
}

// The cartridge with the given bytes in the eight cells.
inline Bytes build(const PatchRecord& cells = kPristine)
{
    Bytes rom(kSize, 0x00);
    put(rom, 0x0100, {0x00, 0xC3, 0x50, 0x01});
    put(rom, 0x0150, {0xF3,              // DI
                      0x31, 0xFE, 0xFF,  // LD SP,0xFFFE
                      0x21, 0x00, 0xC0,  // LD HL,0xC000
                      0x06, 0x10,        // LD B,16
                      0xAF,              // XOR A
                      0x22,              // loop: LD (HL+),A
                      0x05,              // DEC B
                      0x20, 0xFC,        // JR NZ,loop
                      0x01, 0x00, 0x00,  // LD BC,0: a stray LD (BC),A lands in ROM, where it does nothing
                      0x11, 0x00, 0x00,  // LD DE,0
                      0xC3, 0xB8, 0x03});
    put(rom, 0x03B8, {0x3E, 0x77, cells.hookSite, 0xEA, 0x00, 0xC0, 0xC3, 0xCE, 0x21});
    put(rom, 0x0038, {cells.vectorOpcode, cells.startLevel, cells.vectorReturn});
    put(rom, 0x21CE, {0x3E, cells.energyLaterLives, 0xEA, 0x03, 0xC0, 0xC3, 0xCF, 0x53});
    put(rom, 0x53CF, {0x3E, cells.energyFirstLife, 0xEA, 0x02, 0xC0,
                      0x3E, cells.livesInGame, 0xEA, 0x01, 0xC0, 0xC3, 0x60, 0x69});
    put(rom, 0x6960, {0x21, 0x04, 0xC0,  // LD HL,0xC004
                      0x77,              // LD (HL),A
                      0x06, 0x00,        // LD B,0
                      0x7E,              // round: LD A,(HL)
                      0xB7,              // OR A
                      0x28, 0x04,        // JR Z,over
                      cells.livesDecrement,
                      0x04,              // INC B
                      0x20, 0xF8,        // JR NZ,round
                      0x78,              // over: LD A,B
                      0xEA, 0x05, 0xC0,  // LD (0xC005),A
                      0x21, 0x0E, 0xC0,  // LD HL,0xC00E
                      0x36, 'O',         // LD (HL),'O'
                      0x23,              // INC HL
                      0x36, 'K',         // LD (HL),'K'
                      0x18, 0xFE});      // JR to itself
    return rom;
}

// The eight cells an image holds, read at the offsets of the map above.
inline PatchRecord cellsOf(const Bytes& image)
{
    return {image.at(0x03BA), image.at(0x0038), image.at(0x0039), image.at(0x003A),
            image.at(0x53D5), image.at(0x53D0), image.at(0x21CF), image.at(0x696A)};
}

}  // namespace cartridge
