// The value of one hexadecimal digit as typed by the user (either case), shared by the places
// that read hex text.
#pragma once

#include <QChar>

// 0..15 for a hexadecimal digit, -1 for any other character.
inline int HexDigitValue(QChar c)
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
