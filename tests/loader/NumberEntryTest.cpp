// Addresses and lengths as the user types them: the entry checks, hexadecimal addresses and the
// conversion error for what is no number.
#include "NumberEntry.h"

#include <gtest/gtest.h>

TEST(McuNumberEntry, AddressEntryNeedsThePrefixAndAtMostFourDigits)
{
    // Only the 0x or 0X prefix and the length are checked here, so 0x alone passes. The prefix is
    // judged before the length, making 1000000 WrongPrefix. 0x12345, or a trailing space, makes
    // seven characters and is TooLong.
    const std::pair<const char *, AddressEntry> cases[] = {
        {"0x0000", AddressEntry::Ok},          {"0X1f", AddressEntry::Ok},
        {"0x", AddressEntry::Ok},              {"1000", AddressEntry::WrongPrefix},
        {"x1000", AddressEntry::WrongPrefix},  {"", AddressEntry::WrongPrefix},
        {"0", AddressEntry::WrongPrefix},      {"00x1", AddressEntry::WrongPrefix},
        {"1000000", AddressEntry::WrongPrefix}, {"0x12345", AddressEntry::TooLong},
        {"0x0000 ", AddressEntry::TooLong},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(CheckAddressEntry(QString::fromLatin1(text)), expected) << text;
}

TEST(McuNumberEntry, HexAddressesAndConversionErrors)
{
    const std::pair<const char *, int> good[] = {
        {"0x0000", 0}, {"0x1000", 0x1000}, {"0xffff", 0xFFFF}, {"0XaB", 0xAB}, {"0x7", 7},
    };
    for (const auto &[text, value] : good)
        EXPECT_EQ(ParseHexAddress(QString::fromLatin1(text)), value) << text;

    // The digits are left to this parse. The bare prefix, non-hex letters, and a sign or space
    // after the prefix each throw ConversionError quoting the whole text.
    for (const char *bad : {"0x", "0xZZ", "0x-1", "0x 12", "0x+1"}) {
        try {
            ParseHexAddress(QString::fromLatin1(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const ConversionError &e) {
            EXPECT_EQ(QString::fromLocal8Bit(e.what()), QStringLiteral("'%1' is not a valid integer value").arg(bad));
        }
    }
}

TEST(McuNumberEntry, DecimalLengths)
{
    // Lengths are decimal with an optional sign; a trailing letter, empty text or a hex prefix
    // throws.
    EXPECT_EQ(ParseInteger(QStringLiteral("255")), 255);
    EXPECT_EQ(ParseInteger(QStringLiteral("-1")), -1);
    EXPECT_EQ(ParseInteger(QStringLiteral("+12")), 12);
    EXPECT_THROW(ParseInteger(QStringLiteral("12a")), ConversionError);
    EXPECT_THROW(ParseInteger(QString()), ConversionError);
    EXPECT_THROW(ParseInteger(QStringLiteral("0x10")), ConversionError);
}
