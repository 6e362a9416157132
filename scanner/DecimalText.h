// Decimal text of unsigned numbers written from tables of digit pairs and of four digits, for
// the export formats that write millions of numbers. Every function may write up to four bytes
// past the end of the number it returns; callers leave that room.
#pragma once

#include <cstdint>
#include <cstring>

namespace decimaltext {

// Two decimal digits of each value 0..99.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text()
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs kPairs;

// Decimal digits of value, which has digits digits.
inline void PutDigits(char *at, uint64_t value, int digits)
{
    char *end = at + digits;
    while (end - at >= 2) {
        end -= 2;
        std::memcpy(end, kPairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (end != at)
        *at = char('0' + value);
}

inline int DigitCount(uint64_t value)
{
    int digits = 1;
    for (; value >= 10000; value /= 10000)
        digits += 4;
    return digits + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Two digits of value 0..99.
inline void PutPair(char *at, uint32_t value)
{
    std::memcpy(at, kPairs.text + 2 * value, 2);
}

// Four zero-padded decimal digits of each value 0..9999.
struct DigitQuads {
    char text[40000];
    constexpr DigitQuads() : text()
    {
        for (int i = 0; i < 10000; ++i) {
            text[4 * i] = char('0' + i / 1000);
            text[4 * i + 1] = char('0' + i / 100 % 10);
            text[4 * i + 2] = char('0' + i / 10 % 10);
            text[4 * i + 3] = char('0' + i % 10);
        }
    }
};
inline constexpr DigitQuads kQuads;

// Four digits of value 0..9999, zero-padded, in one copy.
inline char *PutQuad(char *at, uint32_t value)
{
    std::memcpy(at, kQuads.text + 4 * value, 4);
    return at + 4;
}

// Decimal value 0..9999 without leading zeros, in one copy (of four bytes, whatever the width).
inline char *PutSmall(char *at, uint32_t value)
{
    const int digits = 1 + (value >= 10) + (value >= 100) + (value >= 1000);
    std::memcpy(at, kQuads.text + 4 * value + 4 - digits, 4);
    return at + digits;
}

// Unsigned decimal value; the common values below 10^8 without a loop.
inline char *PutUnsigned(char *at, uint64_t value)
{
    if (value < 10000)
        return PutSmall(at, uint32_t(value));
    if (value < 100000000) {
        const auto v = uint32_t(value);
        return PutQuad(PutSmall(at, v / 10000), v % 10000);
    }
    const int digits = DigitCount(value);
    PutDigits(at, value, digits);
    return at + digits;
}

} // namespace decimaltext
