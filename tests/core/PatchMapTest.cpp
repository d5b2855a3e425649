#include "PatchMap.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(LevelTable, ListsTheSeventeenLevelsInGameOrder)
{
    ASSERT_EQ(LevelTable.size(), 17u);
    EXPECT_EQ(LevelTable.front(), "Nivel 1 Part 1");
    EXPECT_EQ(LevelTable[8], "Nivel 3 Bonus");
    EXPECT_EQ(LevelTable[13], "Nivel 5 Part 2");
    EXPECT_EQ(LevelTable.back(), "Nivel 6 Part 2");
    EXPECT_EQ(std::count(LevelTable.begin(), LevelTable.end(), "Nivel 6 Bonus"), 0);
}

TEST(PatchMap, MinimumImageSizeEndsAtTheLastCell)
{
    EXPECT_EQ(kMinimumImageSize, 26987);
}

TEST(ClassifyLevelHook, TestsTheHookSiteFirstThenTheVector)
{
    struct Case {
        const char* name;
        std::uint8_t hookSite, vectorOpcode;
        LevelHookState expected;
    };
    const Case cases[] = {
        {"RST 38h with LD A at the vector", 0xFF, 0x3E, LevelHookState::Hooked},
        {"RST 38h whatever the vector holds", 0xFF, 0x00, LevelHookState::Hooked},
        {"XOR A with an empty vector", 0xAF, 0x00, LevelHookState::Pristine},
        {"XOR A with something at the vector", 0xAF, 0x01, LevelHookState::Incorrect},
        {"XOR A with LD A at the vector", 0xAF, 0x3E, LevelHookState::Incorrect},
        {"another instruction, empty vector", 0x12, 0x00, LevelHookState::Unrecognised},
        {"another instruction, LD A at the vector", 0x12, 0x3E, LevelHookState::Unrecognised},
        {"NOP at the hook site", 0x00, 0x00, LevelHookState::Unrecognised},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyLevelHook(c.hookSite, c.vectorOpcode), c.expected) << c.name;
}

TEST(ClassifyLivesSwitch, KnowsNopAndDecHlOnly)
{
    EXPECT_EQ(classifyLivesSwitch(0x00), LivesSwitch::On);
    EXPECT_EQ(classifyLivesSwitch(0x35), LivesSwitch::Off);
    EXPECT_EQ(classifyLivesSwitch(0x42), LivesSwitch::Neither);
    EXPECT_EQ(classifyLivesSwitch(0xFF), LivesSwitch::Neither);
}

TEST(InstallHook, SetsTheFourHookBytesFromAnyState)
{
    struct Case {
        const char* name;
        std::uint8_t hookSite, vectorOpcode, startLevel, vectorReturn;
    };
    const Case cases[] = {
        {"pristine", 0xAF, 0x00, 0x11, 0x22},
        {"hooked", 0xFF, 0x3E, 0x03, 0xC9},
        {"hooked with odd routine bytes", 0xFF, 0x00, 0x05, 0x00},
        {"incorrect", 0xAF, 0x01, 0x02, 0x03},
        {"unrecognised", 0x12, 0x99, 0x98, 0x97},
    };
    for (const Case& c : cases) {
        PatchRecord record{c.hookSite, c.vectorOpcode, c.startLevel, c.vectorReturn, 7, 8, 9, 0x42};
        installHook(record, 8);
        const PatchRecord expected{0xFF, 0x3E, 0x08, 0xC9, 7, 8, 9, 0x42};
        EXPECT_EQ(record, expected) << c.name;
        EXPECT_EQ(classifyLevelHook(record.hookSite, record.vectorOpcode), LevelHookState::Hooked) << c.name;
    }
}

TEST(InstallHook, RehookingChangesOnlyTheStartLevel)
{
    PatchRecord record;
    installHook(record, 8);
    PatchRecord again = record;
    installHook(again, 16);
    EXPECT_EQ(again.startLevel, 16);
    again.startLevel = record.startLevel;
    EXPECT_EQ(again, record);
}

TEST(SetLivesSwitch, NeitherKeepsAnUnknownByte)
{
    PatchRecord record;
    record.livesDecrement = 0x42;
    setLivesSwitch(record, LivesSwitch::Neither);
    EXPECT_EQ(record.livesDecrement, 0x42);
    setLivesSwitch(record, LivesSwitch::On);
    EXPECT_EQ(record.livesDecrement, 0x00);
    setLivesSwitch(record, LivesSwitch::Off);
    EXPECT_EQ(record.livesDecrement, 0x35);
    setLivesSwitch(record, LivesSwitch::Neither);
    EXPECT_EQ(record.livesDecrement, 0x35);
}
