// How the packet decode tool reads a typed packet and explains it: the bytes read from their
// character positions, and the lines that show the bits, the check-bit test and the decoded
// distance (3-byte packets) or distance and angle (4-byte packets).
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace packetexplain {

// Number of 1 bits of each byte value: the check-bit table of both packet forms.
constexpr std::array<uint8_t, 256> kBitCount = [] {
    std::array<uint8_t, 256> table{};
    for (int value = 1; value < 256; ++value)
        table[size_t(value)] = uint8_t(table[size_t(value >> 1)] + (value & 1));
    return table;
}();

// Characters a text must hold for `count` bytes written as "70 01 9F".
constexpr int minimumChars(int count)
{
    return 3 * count - 1;
}

// Reads `count` bytes: byte i from the two characters at 3i and 3i+1 (trimmed of spaces and
// control characters, then read as hexadecimal digits of either case). What lies between the
// pairs and after the last one is not looked at. Nothing when a pair is not a hexadecimal byte.
std::optional<std::vector<uint8_t>> readBytes(const QString &text, int count);

// Why readBytes cannot read the text: the first byte that is missing or not two hexadecimal
// digits, with its character positions counted from 1, such as
// "第1个字节“7G”不是两位十六进制数（第1、2个字符）". Empty when the text reads.
QString unreadableByte(const QString &text, int count);

// What the text holds after the `count` bytes read (nothing of it is explained), as a note such
// as "注意：只解读了前3个字节，其后的“00”未解读（4字节数据包请用“4字节解析”）". Empty when
// nothing but blanks follows.
QString unreadTail(const QString &text, int count);

QStringList explainThreeBytes(uint8_t a, uint8_t b, uint8_t c);
QStringList explainFourBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

} // namespace packetexplain
