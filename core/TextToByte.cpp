#include "TextToByte.h"

#include <algorithm>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint8_t> textToByte(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Anything past 255 is refused anyway, so the whole part saturates
    // instead of overflowing on a long run of digits.
    constexpr long long kCap = 1000;
    long long whole = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        whole = std::min(kCap, whole * 10 + (text[i] - '0'));

    // Of the fraction, only its first digit and whether any later digit is
    // non-zero decide the rounding.
    int firstDecimal = 0;
    bool laterDecimalsNonZero = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && isDigit(text[i]))
            firstDecimal = text[i++] - '0';
        for (; i < text.size() && isDigit(text[i]); ++i)
            laterDecimalsNonZero = laterDecimalsNonZero || text[i] != '0';
    }

    // Round half to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
    const bool exactHalf = firstDecimal == 5 && !laterDecimalsNonZero;
    const bool roundUp = firstDecimal > 5 || (firstDecimal == 5 && laterDecimalsNonZero)
                         || (exactHalf && whole % 2 == 1);
    const long long magnitude = whole + (roundUp ? 1 : 0);
    const long long value = negative ? -magnitude : magnitude;

    if (value < 0 || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}
