#include "TextToByte.h"

#include <gtest/gtest.h>

TEST(TextToByte, FollowsTheNumberRule)
{
    struct Case {
        const char* text;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"7", 7},
        {"12", 12},
        {"7a", 7},          // reading stops at the letter
        {"a", 0},           // no number at the start
        {"a7", 0},
        {".5", 0},          // a half goes to the even 0
        {"0.5", 0},
        {"1.5", 2},
        {"2.5", 2},
        {"3.5", 4},
        {"2.51", 3},        // more than a half
        {"2.500001", 3},
        {"2.5000", 2},      // trailing zeros keep it a half
        {"2.49999", 2},
        {" 4", 4},          // leading blanks are skipped
        {"  \t 9", 9},
        {"4 ", 4},
        {"3.", 3},
        {"3.x", 3},
        {"+3", 3},
        {"+", 0},
        {"-", 0},
        {".", 0},
        {"-0.4", 0},        // rounds to zero, which is a byte
        {"-0.5", 0},
        {"-0", 0},
        {"1.2.3", 1},       // a second point cannot continue the number
        {"1 2", 1},         // nor can a blank inside it
        {"- 4", 0},
        {"007", 7},
        {"255", 255},
        {"254.5", 254},
        {"255.4", 255},
        {"255.5", std::nullopt},  // rounds to 256
        {"256", std::nullopt},
        {"-1", std::nullopt},
        {"-0.6", std::nullopt},
        {"99999999999999999999999", std::nullopt},  // saturates, never wraps into range
        {"0x10", 0},        // no hexadecimal prefix: the x stops the number
        {"1e2", 1},         // no exponent
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToByte(c.text), c.expected) << '"' << c.text << '"';
}
