#include "TerminalText.h"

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
        if (c == cr && i + 1 < text.size() && text[i + 1] == lf)
            ++i;
        lines.append(line);
        line.clear();
    }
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
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QByteArray LinesToFile(const QString &plainText)
{
    QByteArray result;
    for (const QString &line : splitLines(plainText, QChar(u'\r'), QChar(u'\n')))
        result += gbk::encode(line) + "\r\n";
    return result;
}

QString StampedFileName(const QString &folder, const QString &prefix, const QDateTime &time)
{
    return folder + prefix + time.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".txt");
}

QString FolderWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString BinFileFilter()
{
    return QStringLiteral("*.bin (*.bin);;*.* (*)");
}
