/*
 * Converts between the terminal's text and line bytes through gbk and HexText, and names the
 * tool's files. Send text gets CR LF line ends and files get CR LF after every line. Received
 * chunks are decoded with CR LF, CR and LF all shown as LF, and ReceivedText carries a split GBK
 * character and a pending CR from one chunk to the next. CreateStampedFile tries the names
 * StampedFileName gives, one copy number after another.
 */
#include "TerminalText.h"

#include <cstdint>

#include "Gbk.h"
#include "HexText.h"

#include <QStringList>

namespace {

// Splits at CR LF, CR or LF; a break at the very end starts no further line.
template <typename Text, typename Char>
QList<Text> splitLines(const Text &text, Char cr, Char lf)
{
    QList<Text> lines;
    Text line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c != cr && c != lf) {
            line.append(c);
            continue;
        }
        // CR LF counts as one break: "a\r\n\nb" gives a, an empty line, and b.
        if (c == cr && i + 1 < text.size() && text[i + 1] == lf)
            ++i;
        lines.append(line);
        line.clear();
    }
    // A trailing partial line is kept; the empty text after a final break is not.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

QByteArray SendAreaBytes(const QString &text, bool hex)
{
    if (hex)
        return HexToBytes(text);
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return gbk::encode(crlf);
}

QByteArray FileTextToSend(const QByteArray &content)
{
    const qsizetype zero = content.indexOf('\0');
    const QByteArray text = zero < 0 ? content : content.left(zero);
    QByteArray result;
    for (const QByteArray &line : splitLines(text, '\r', '\n'))
        result += line + "\r\n";
    return result;
}

QString ChunkText(const QByteArray &chunk)
{
    QString text = gbk::decode(chunk);
    // CR LF is replaced first so it becomes one LF rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

namespace {

// The bytes of chunk that end with a whole GBK character: a last byte that is a lead byte
// (0x81 to 0xFE) with nothing after it is left out.
qsizetype wholeCharacters(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uint8_t b = uint8_t(bytes[i]);
        // Each lead byte consumes the next byte too, so in "B0 A1 B0" the second B0 starts a new
        // pair and is held back.
        const qsizetype width = b >= 0x81 && b <= 0xFE ? 2 : 1;
        if (i + width > bytes.size())
            return i;
        i += width;
    }
    return i;
}

} // namespace

QString ReceivedText::Take(const QByteArray &chunk)
{
    QByteArray bytes = held_ + chunk;
    const qsizetype whole = wholeCharacters(bytes);
    held_ = bytes.mid(whole);
    bytes.truncate(whole);
    // Without this, ChunkText would turn the earlier lone CR and this LF into two breaks.
    if (afterCr_ && bytes.startsWith('\n'))
        bytes.remove(0, 1);
    // An empty result, such as a lone held lead byte, keeps the earlier CR state.
    if (!bytes.isEmpty())
        afterCr_ = bytes.endsWith('\r');
    return ChunkText(bytes);
}

void ReceivedText::Clear()
{
    held_.clear();
    afterCr_ = false;
}

QByteArray LinesToFile(const QString &plainText)
{
    QByteArray result;
    for (const QString &line : splitLines(plainText, QChar(u'\r'), QChar(u'\n')))
        result += gbk::encode(line) + "\r\n";
    return result;
}

QString StampedFileName(const QString &folder, const QString &prefix, const QDateTime &time, int copy)
{
    const QString suffix = copy > 1 ? QStringLiteral("-%1").arg(copy) : QString();
    return folder + prefix + time.toString(QStringLiteral("yyMMddHHmmss")) + suffix + QStringLiteral(".txt");
}

bool CreateStampedFile(QFile &file, const QString &folder, const QString &prefix, const QDateTime &time)
{
    constexpr int kMaxCopies = 1000;
    // Copy 1 is the plain stamp; copies 2 to 1000 add -2 to -1000.
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        file.setFileName(StampedFileName(folder, prefix, time, copy));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // Open failing while no file has the name is not a clash, so no further copy is tried.
        if (!file.exists())
            return false; // not taken: it cannot be created at all
    }
    return false;
}

QString FolderWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString BinFileFilter()
{
    return QStringLiteral("*.bin (*.bin);;*.* (*)");
}
