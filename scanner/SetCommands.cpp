/*
 * Builds each configuration command as a tag, optional decimal numbers, then CR LF, all through
 * the line helpers. The free-text command instead carries the user's text, encoded to GBK, cut to
 * kFreeTextBytes and with single-byte a..z made upper case. The remaining functions turn a sent
 * command back into display text, read edit-box text as an integer and check a pulse time against
 * its limits.
 */
#include "SetCommands.h"

#include "Gbk.h"

#include <algorithm>

namespace setcommands {

namespace {

QByteArray line(const QByteArray &text)
{
    return text + "\r\n";
}

QByteArray line(const char *name, int value)
{
    return line(QByteArray(name) + ' ' + QByteArray::number(value));
}

QByteArray line(const char *name, int first, int second)
{
    return line(QByteArray(name) + ' ' + QByteArray::number(first) + ',' + QByteArray::number(second));
}

bool isLeadByte(uint8_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

} // namespace

QByteArray readSettings()
{
    return line("#RS");
}

QByteArray saveSettings()
{
    return line("#SU");
}

QByteArray baudRate(int rate)
{
    return line("#BR", rate);
}

QByteArray average(int count)
{
    return line("#PO", count);
}

QByteArray distanceRange(int a, int b)
{
    // The nearer value goes first whatever the argument order: distanceRange(500, 100) gives "#D12
    // 100,500\r\n".
    return line("#D12", std::min(a, b), std::max(a, b));
}

QByteArray triggerDistance(int start, int end)
{
    return line("#D34", start, end);
}

QByteArray triggerType(int do1, int do2)
{
    return line("#D56", do1, do2);
}

QByteArray pulseTime(int ms)
{
    return line("#DT", ms);
}

QByteArray freeText(const QString &text)
{
    const QByteArray narrow = gbk::encode(text);
    QByteArray out;
    for (int i = 0; i < narrow.size();) {
        const auto b = uint8_t(narrow[i]);
        // A lead byte in the last position has no second byte to pair with, so it is taken as one
        // byte on its own.
        const int width = isLeadByte(b) && i + 1 < narrow.size() ? 2 : 1;
        // Cutting ends the loop: with 99 bytes kept and a double-byte character next, 99 + 2 >
        // 100, so 99 bytes go out. The CR LF is added after the limit.
        if (out.size() + width > kFreeTextBytes)
            break;
        // Only single bytes are upper-cased, so a second byte in the a..z range stays as it is.
        if (width == 1 && b >= 'a' && b <= 'z')
            out += char(b - 'a' + 'A');
        else
            out += narrow.mid(i, width);
        i += width;
    }
    return line(out);
}

QString withoutLineEnd(const QByteArray &line)
{
    // Each byte becomes one character, so GBK text shows byte by byte.
    return QString::fromLatin1(line.endsWith("\r\n") ? line.chopped(2) : line);
}

std::optional<int> toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Empty text, non-decimal text and values beyond int's range all give nothing.
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool pulseTimeInRange(int ms)
{
    return ms >= kPulseTimeMin && ms <= kPulseTimeMax;
}

} // namespace setcommands
