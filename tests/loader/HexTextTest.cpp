// Hexadecimal text of frames and of the send area.
#include "HexText.h"

#include <gtest/gtest.h>

TEST(McuBytesToHex, UpperCaseDigitsSeparatedByOneBlank)
{
    // Each byte prints as two upper-case digits with one blank between bytes and none at the end;
    // no bytes give an empty string.
    EXPECT_EQ(BytesToHex(QByteArray("\xFF\x01\x02\x03", 4)), QStringLiteral("FF 01 02 03"));
    EXPECT_EQ(BytesToHex(QByteArray("\x0a\xab", 2)), QStringLiteral("0A AB"));
    EXPECT_EQ(BytesToHex(QByteArray(1, '\0')), QStringLiteral("00"));
    EXPECT_EQ(BytesToHex(QByteArray()), QString());
}

TEST(McuHexToBytes, WalksPairsAndSingleDigits)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // Digits pair up as they come, and a digit left alone before any other character or the end is
    // a byte of its own: ABC is AB then 0C, and in 0x12 the x splits 0 from 12. Non-hex characters
    // only separate.
    const Case cases[] = {
        {QStringLiteral("FF 01 2"), QByteArray("\xFF\x01\x02", 3)},
        {QStringLiteral("ABC"), QByteArray("\xAB\x0C", 2)},
        {QStringLiteral("0x12"), QByteArray("\x00\x12", 2)},
        {QStringLiteral("01 02 0A"), QByteArray("\x01\x02\x0A", 3)},
        {QStringLiteral("ff"), QByteArray("\xFF", 1)},
        {QStringLiteral("FFF"), QByteArray("\xFF\x0F", 2)},
        {QStringLiteral("1 2"), QByteArray("\x01\x02", 2)},
        {QStringLiteral("A,B"), QByteArray("\x0A\x0B", 2)},
        {QStringLiteral("\tF\r\nF "), QByteArray("\x0F\x0F", 2)},
        {QStringLiteral("zz GG"), QByteArray()},
        {QStringLiteral("中文12"), QByteArray("\x12", 1)},
        {QString(), QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text.toStdString();
}

TEST(McuHexToBytes, ReadsBackWhatBytesToHexWrote)
{
    QByteArray all;
    // All 256 byte values are printed and read back, in both upper and lower case.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
    EXPECT_EQ(HexToBytes(BytesToHex(all).toLower()), all);
}
