/*
 * Converts bytes to and from the hex text the tool shows and reads.
 */
#include "HexText.h"

#include "HexDigit.h"

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray HexToBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype i = 0;
    while (i < text.size()) {
        const int high = HexDigitValue(text[i]);
        if (high < 0) {
            ++i;
            continue;
        }
        const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        // A lone digit is a byte by itself.
        bytes.append(char(low < 0 ? high : high * 16 + low));
        i += 2;
    }
    return bytes;
}

qsizetype FirstNonHexCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Blanks pass; any other non-digit ends the check.
        if (HexDigitValue(text[i]) < 0 && !text[i].isSpace())
            return i;
    }
    return -1;
}
