// Bytes as hexadecimal text and back, as the tool shows frames and reads the send area:
// "FF 01 02 03" for the bytes 255, 1, 2, 3.
#pragma once

#include <QByteArray>
#include <QString>

// Two upper-case digits per byte, bytes separated by one blank, no blank at the end.
QString BytesToHex(const QByteArray &bytes);

// Walks the text from its start, skipping characters that are not hexadecimal digits. A digit
// followed by another digit gives one byte of the two; a digit followed by anything else (or by
// the end) gives one byte of its own value; the walk goes on after the two characters looked at.
// So "FF 01 2" gives FF 01 02, "ABC" gives AB 0C and "0x12" gives 00 12.
QByteArray HexToBytes(const QString &text);

// Where hex text holds something other than hexadecimal digits and blanks (spaces, tabs, line
// breaks): the position of the first such character, or -1 when the text is plain hex. Text that
// HexToBytes would read as something else than the user typed ("hello", "0x12") is refused
// before sending.
qsizetype FirstNonHexCharacter(const QString &text);
