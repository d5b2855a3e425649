#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads the number a text box holds, as the game's settings are typed:
// leading blanks, an optional sign, digits with at most one decimal point;
// reading stops at the first character that cannot continue the number, and
// a text that does not start with a number reads as 0. The number is rounded
// to a whole one, halves to even. Yields nothing when that is not 0 to 255.
std::optional<std::uint8_t> textToByte(std::string_view text);
