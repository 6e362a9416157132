/*
 * Converts between bytes and the terminal's hexadecimal text: bytes become upper-case digit pairs
 * separated by blanks, and text is read in digit pairs, skipping any other character.
 */
#include "HexText.h"

namespace {

// The value of a hexadecimal digit, or -1 for any other character.
int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray HexToBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype i = 0;
    while (i < text.size()) {
        const int high = digitValue(text[i]);
        if (high < 0) {
            ++i;
            continue;
        }
        const int low = i + 1 < text.size() ? digitValue(text[i + 1]) : -1;
        // A digit not followed by a digit is a byte by itself: "A 1F" gives 0A 1F.
        bytes.append(char(low < 0 ? high : high * 16 + low));
        i += 2;
    }
    return bytes;
}
