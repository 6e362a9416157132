/*
 * Reads typed hex text as packet bytes and explains 3-byte and 4-byte scanner packets line by
 * line. Byte i always sits in characters 3i and 3i+1, so readBytes, unreadableByte and unreadTail
 * agree on the layout. Each explain function lists the field layout, then the bytes in hex and in
 * bits. It then stops at the first failed check, frame bits before the check value, and decodes
 * the fields only when both pass.
 */
#include "PacketExplain.h"

#include "HexDigit.h"

namespace packetexplain {

namespace {

// Returns 0 or 1.
int bit(uint8_t value, int index)
{
    return (value >> index) & 1;
}

// "%d" for each bit of value from bit `high` down to bit `low`.
QString bits(uint8_t value, int high, int low = 0)
{
    QString text;
    for (int i = high; i >= low; --i)
        text += QChar(u'0' + bit(value, i));
    return text;
}

// For example, bitLine("A", 0x70) gives "A7...A0:01110000".
QString bitLine(const char *name, uint8_t value)
{
    const QString letter = QLatin1String(name);
    return letter + QStringLiteral("7...") + letter + QStringLiteral("0:") + bits(value, 7);
}

// Drops characters at or below a space from both ends of the two characters at `at`, so " 7"
// becomes "7". Past the end of the text, the result is short or empty.
QString trimmedPair(const QString &text, int at)
{
    QString pair = text.mid(at, 2);
    while (!pair.isEmpty() && pair.front() <= QChar(u' '))
        pair.remove(0, 1);
    while (!pair.isEmpty() && pair.back() <= QChar(u' '))
        pair.chop(1);
    return pair;
}

// Bits A6..A4 as a value from 0 to 7; for A = 0x70 it is 7.
int receivedCheck(uint8_t a)
{
    return (a >> 4) & 7;
}

QString receivedCheckLine(uint8_t a)
{
    return QStringLiteral("原始校验 A6A5A4:%1%2%3 = %4").arg(bit(a, 6)).arg(bit(a, 5)).arg(bit(a, 4)).arg(receivedCheck(a));
}

// Adds the check-bit lines; true when the computed check value matches the received one.
bool addCheckLines(QStringList &lines, uint8_t a, int computed)
{
    lines << receivedCheckLine(a);
    if (computed != receivedCheck(a)) {
        lines << QStringLiteral("计算校验:%1 与原始校验不一致").arg(computed);
        return false;
    }
    lines << QStringLiteral("计算校验:%1 与原始校验一致").arg(computed);
    return true;
}

// Byte i of the text, or nothing when its pair is not two hexadecimal digits.
std::optional<uint8_t> readByte(const QString &text, int i)
{
    // The layout needs exactly one separator between bytes. In "70  01", byte 1 reads " 0", which
    // trims to "0" and fails.
    const QString pair = trimmedPair(text, 3 * i);
    if (pair.size() < 2)
        return std::nullopt;
    const int high = HexDigitValue(pair[0]);
    const int low = HexDigitValue(pair[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return uint8_t(high << 4 | low);
}

} // namespace

// All or nothing: one bad byte gives no bytes at all. Text after the count bytes is ignored here.
std::optional<std::vector<uint8_t>> readBytes(const QString &text, int count)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const std::optional<uint8_t> byte = readByte(text, i);
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// Reports only the first byte that cannot be read. An empty pair means the byte is missing;
// otherwise the pair is quoted. Character positions are one-based, so byte 0 is characters 1 and
// 2. Returns an empty string when every byte reads.
QString unreadableByte(const QString &text, int count)
{
    for (int i = 0; i < count; ++i) {
        if (readByte(text, i))
            continue;
        const QString pair = trimmedPair(text, 3 * i);
        const QString where = QStringLiteral("（第%1、%2个字符）").arg(3 * i + 1).arg(3 * i + 2);
        if (pair.isEmpty())
            return QStringLiteral("缺少第%1个字节").arg(i + 1) + where;
        return QStringLiteral("第%1个字节“%2”不是两位十六进制数").arg(QString::number(i + 1), pair) + where;
    }
    return QString();
}

QString unreadTail(const QString &text, int count)
{
    // Anything past the bytes, such as a fourth byte typed for the 3-byte decoder, is named so it
    // is not silently ignored.
    const QString tail = text.mid(minimumChars(count)).trimmed();
    if (tail.isEmpty())
        return QString();
    QString note = QStringLiteral("注意：只解读了前%1个字节，其后的“%2”未解读").arg(count).arg(tail);
    if (count == 3)
        note += QStringLiteral("（4字节数据包请用“4字节解析”）");
    return note;
}

QStringList explainThreeBytes(uint8_t a, uint8_t b, uint8_t c)
{
    QStringList lines{
        QStringLiteral("6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 后一个字节高位为1，标示此数据包的结束。"),
        QStringLiteral("每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。"),
        QStringLiteral("6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，"),
        QStringLiteral("A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KVX-10始终为0。A0， B6,...B0,C6...C0为距离，范围0~32767cm。"),
        QString(),
        QString::asprintf("A B C分别为:%02X,%02X,%02X", a, b, c),
        bitLine("A", a),
        bitLine("B", b),
        bitLine("C", c),
    };
    // The frame bits come first; a packet with a wrong high bit gets no check-value or field
    // lines.
    if (bit(a, 7) || bit(b, 7) || !bit(c, 7)) {
        lines << QStringLiteral("A7,B7必须为0，C7必须为1");
        return lines;
    }
    // The computed check is the kBitCount values of B and C, summed modulo 8, and it must equal
    // A6..A4.
    if (!addCheckLines(lines, a, (kBitCount[b] + kBitCount[c]) % 8))
        return lines;
    // Fifteen bits, A0 then B6..B0 then C6..C0. For 70 01 9F this is 0 | 1<<7 | 0x1F = 159,
    // provided the check matches.
    const int distance = (a & 0x01) << 14 | (b & 0x7F) << 7 | (c & 0x7F);
    lines << QStringLiteral("距离A0B6..B0C6..C0:") + bits(a, 0) + bits(b, 6) + bits(c, 6)
          << QStringLiteral("解析距离:%1").arg(distance);
    return lines;
}

QStringList explainFourBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    QStringList lines{
        QStringLiteral("10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，"),
        QStringLiteral("A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。"),
        QStringLiteral("C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。"),
        QString(),
        QString::asprintf("A B C D 分别为:%02X,%02X,%02X,%02X", a, b, c, d),
        bitLine("A", a),
        bitLine("B", b),
        bitLine("C", c),
        bitLine("D", d),
    };
    if (bit(a, 7) || bit(b, 7) || bit(c, 7) || !bit(d, 7)) {
        lines << QStringLiteral("A7,B7,C7必须为0，D7必须为1");
        return lines;
    }
    // The 4-byte check covers B, C and D.
    if (!addCheckLines(lines, a, (kBitCount[b] + kBitCount[c] + kBitCount[d]) % 8))
        return lines;
    // Twelve bits, A3..A0 then B6..B0 then C6. For 30 09 00 80 this is 0<<8 | 9<<1 | 0 = 18.
    const int distance = (a & 0x0F) << 8 | (b & 0x7F) << 1 | ((c >> 6) & 1);
    // Thirteen bits, C5..C0 then D6..D0. For the same bytes it is 0.
    const int angle = (c & 0x3F) << 7 | (d & 0x7F);
    // bits(c, 6, 6) prints C6 alone, the last bit of the distance.
    lines << QStringLiteral("距离A3，A2,A1,A0，B6,...B0,C6:") + bits(a, 3) + bits(b, 6) + bits(c, 6, 6)
          << QStringLiteral("角度 C5...C0,D6,...D0:") + bits(c, 5) + bits(d, 6)
          << QStringLiteral("解析距离:%1 角度 %2").arg(distance).arg(angle);
    return lines;
}

} // namespace packetexplain
