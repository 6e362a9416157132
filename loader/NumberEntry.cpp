/*
 * Checks and converts the numbers typed for download commands. CheckAddressEntry tests the prefix
 * and length, ParseHexAddress converts the hexadecimal digits, and ParseInteger converts the
 * decimal length. Both converters throw ConversionError on bad text.
 */
#include "NumberEntry.h"

#include <algorithm>

namespace {

constexpr int kMaxAddressText = 6; // "0x" and four digits

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII digits and the letters a to f, in either case, are accepted.
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

ConversionError::ConversionError(const QString &text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toLocal8Bit().toStdString())
{
}

AddressEntry CheckAddressEntry(const QString &text)
{
    const bool prefixed = text.size() >= 2 && text[0] == QLatin1Char('0')
                          && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'));
    if (!prefixed)
        return AddressEntry::WrongPrefix;
    // The prefix is checked first, so "12345678" reports WrongPrefix. "0x" alone passes here and
    // fails in ParseHexAddress.
    if (text.size() > kMaxAddressText)
        return AddressEntry::TooLong;
    return AddressEntry::Ok;
}

uint16_t ParseHexAddress(const QString &text)
{
    const QString digits = text.mid(2);
    // std::all_of is true on an empty range, hence the separate emptiness test.
    bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), isHexDigit);
    const uint value = ok ? digits.toUInt(&ok, 16) : 0;
    // The range check also covers texts that never went through CheckAddressEntry's four-digit
    // limit.
    if (!ok || value > 0xFFFF)
        throw ConversionError(text);
    return uint16_t(value);
}

int ParseInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw ConversionError(text);
    return value;
}
