#include "PatchMap.h"

LevelHookState classifyLevelHook(std::uint8_t hookSite, std::uint8_t vectorOpcode)
{
    if (hookSite == opcode::Rst38)
        return LevelHookState::Hooked;
    if (hookSite == opcode::XorA && vectorOpcode == 0x00)
        return LevelHookState::Pristine;
    if (hookSite == opcode::XorA)
        return LevelHookState::Incorrect;
    return LevelHookState::Unrecognised;
}

LivesSwitch classifyLivesSwitch(std::uint8_t livesDecrement)
{
    switch (livesDecrement) {
    case opcode::Nop:
        return LivesSwitch::On;
    case opcode::DecHl:
        return LivesSwitch::Off;
    default:
        return LivesSwitch::Neither;
    }
}

void installHook(PatchRecord& record, std::uint8_t level)
{
    // LD A,level; RET at 0x0038, called by RST 38h where the game had XOR A.
    record.startLevel = level;
    record.vectorOpcode = opcode::LdA;
    record.vectorReturn = opcode::Ret;
    record.hookSite = opcode::Rst38;
}

void setLivesSwitch(PatchRecord& record, LivesSwitch lives)
{
    if (lives == LivesSwitch::On)
        record.livesDecrement = opcode::Nop;
    else if (lives == LivesSwitch::Off)
        record.livesDecrement = opcode::DecHl;
}
