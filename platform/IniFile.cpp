/*
 * Keeps the whole file as a list of lines, each tagged with its section and, for key lines, its
 * key, so a write changes one line and every other line saves back as it was read. load() fills
 * the list once, at construction. Reads search the list case-insensitively. Writes go through
 * put() on the list; saveOver() then compares it with a copy taken beforehand, saves through
 * QSaveFile in GBK with CRLF line ends only when a line changed, and puts the copy back when
 * anything fails.
 */
#include "IniFile.h"

#include "Gbk.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>

namespace {

const QChar kQuote = QLatin1Char('"');

bool IsControl(char32_t c)
{
    // C0 codes, DEL, C1 codes and the Unicode line and paragraph separators count; names holding
    // any are refused and values quote them.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

bool HoldsControl(const QString &text)
{
    for (const char32_t c : text.toUcs4())
        if (IsControl(c))
            return true;
    return false;
}

// A code point that cannot be written plain inside a quoted value.
bool NeedsCode(char32_t c)
{
    if (IsControl(c) || c == U'\\' || c == U'"')
        return true;
    const QString one = QString::fromUcs4(&c, 1);
    // A character GBK cannot hold comes back from the round trip as '?', so it differs from
    // itself, while '?' itself comes back unchanged.
    return gbk::decode(gbk::encode(one)) != one;
}

bool IsQuoted(const QString &text)
{
    return text.size() >= 2 && text.front() == kQuote && text.back() == kQuote;
}

// The value as it stands after "Key=": plain when it reads back unchanged that way.
QString EncodeValue(const QString &value)
{
    const QList<uint> points = value.toUcs4();
    // A backslash or double quote alone leaves a value plain: an unquoted text such as a"b reads
    // back unchanged, because DecodeValue only decodes a value in quotes.
    const auto breaksPlain = [](uint c) { return c != U'\\' && c != U'"' && NeedsCode(char32_t(c)); };
    // readString trims the text after '=', so blanks at either end would be lost unless the value
    // is quoted.
    if (value == value.trimmed() && !IsQuoted(value) && std::none_of(points.begin(), points.end(), breaksPlain))
        return value;
    QString text = kQuote;
    for (const uint c : points) {
        const char32_t point = char32_t(c);
        text += NeedsCode(point) ? QStringLiteral("\\u{%1}").arg(c, 0, 16) : QString::fromUcs4(&point, 1);
    }
    return text + kQuote;
}

// The value of the text after "Key=", trimmed: see the header for the quoted form.
QString DecodeValue(const QString &text)
{
    if (!IsQuoted(text))
        return text;
    // One to six hex digits; a code above 0x10FFFF is kept as its literal text instead of a
    // character.
    static const QRegularExpression code(QStringLiteral("\\\\u\\{([0-9A-Fa-f]{1,6})\\}"));
    const QString inner = text.mid(1, text.size() - 2);
    QString value;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = code.globalMatch(inner); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const char32_t c = char32_t(match.captured(1).toUInt(nullptr, 16));
        value += inner.mid(at, match.capturedStart() - at);
        value += c <= 0x10FFFF ? QString::fromUcs4(&c, 1) : match.captured();
        at = match.capturedEnd();
    }
    return value + inner.mid(at);
}

bool IsWritableSection(const QString &section)
{
    return !section.isEmpty() && section == section.trimmed() && !section.contains(QLatin1Char(']'))
           && !HoldsControl(section);
}

bool IsWritableKey(const QString &key)
{
    return !key.isEmpty() && key == key.trimmed() && !key.contains(QLatin1Char('='))
           && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';')) && !HoldsControl(key);
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path))
{
    load();
}

void IniFile::load()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = gbk::decode(file.readAll());
    QString section;
    for (QString raw : text.split(QLatin1Char('\n'))) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // Comments and blank lines are kept too, so save() writes them back unchanged.
        Line line{raw, section, QString()};
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            // The name is what lies between '[' and the first ']', trimmed; "[ Main ] ;x" gives
            // Main.
            section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            line.section = section;
        } else if (!trimmed.startsWith(QLatin1Char(';')) && trimmed.contains(QLatin1Char('='))) {
            // The key is the text before the first '=', trimmed; a line starting with ';' is a
            // comment and gets no key.
            line.key = trimmed.left(trimmed.indexOf(QLatin1Char('='))).trimmed();
        }
        lines_.push_back(line);
    }
    // A file that ends with a line end leaves one empty piece behind; it is not a line.
    if (!lines_.empty() && lines_.back().text.isEmpty())
        lines_.pop_back();
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line &line = lines_[i];
        // When a key stands twice in a section, the first line wins for both reads and writes.
        if (!line.key.isEmpty() && line.section.compare(section, Qt::CaseInsensitive) == 0
            && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList result;
    for (const Line &line : lines_)
        if (!line.key.isEmpty() && line.section.compare(section, Qt::CaseInsensitive) == 0)
            result << line.key;
    return result;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    const QString &text = lines_[size_t(i)].text;
    // Everything after the first '=' is trimmed before decoding: Port = " a " reads as " a ".
    return DecodeValue(text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed());
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = 0;
    return parseIniInteger(readString(section, key, QString()), value) ? value : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeStrings({{section, key, value}});
}

bool IniFile::writeStrings(const std::vector<Value> &values)
{
    // Taken before any put, so a bad name in any value restores all lines at once.
    std::vector<Line> before = lines_;
    for (const Value &v : values) {
        if (!put(v.section, v.key, v.value)) {
            lines_ = std::move(before);
            return false;
        }
    }
    return saveOver(std::move(before));
}

bool IniFile::put(const QString &section, const QString &key, const QString &value)
{
    if (!IsWritableSection(section) || !IsWritableKey(key))
        return false;
    const QString text = key + QLatin1Char('=') + EncodeValue(value);
    const int existing = findKey(section, key);
    if (existing >= 0) {
        lines_[size_t(existing)].text = text;
        return true;
    }
    int lastOfSection = -1;
    // The section's last key line, or its header, so comments and blanks after the last key stay
    // after the new key.
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].section.compare(section, Qt::CaseInsensitive) == 0
            && (!lines_[i].key.isEmpty() || lines_[i].text.trimmed().startsWith(QLatin1Char('['))))
            lastOfSection = int(i);
    if (lastOfSection < 0) {
        // A new section gets a blank line before its header, unless the file is empty or already
        // ends blank; that blank line belongs to the previous section.
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
            lines_.push_back(Line{QString(), lines_.back().section, QString()});
        lines_.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, QString()});
        lastOfSection = int(lines_.size()) - 1;
    }
    lines_.insert(lines_.begin() + lastOfSection + 1, Line{text, section, key});
    return true;
}

bool IniFile::saveOver(std::vector<Line> before)
{
    // Only the texts are compared, so writing a value a key already holds saves nothing and
    // returns true.
    const bool same = std::equal(lines_.begin(), lines_.end(), before.begin(), before.end(),
                                 [](const Line &a, const Line &b) { return a.text == b.text; });
    if (same || save())
        return true;
    lines_ = std::move(before);
    return false;
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    const int existing = findKey(section, key);
    if (existing < 0)
        return true;
    std::vector<Line> before = lines_;
    lines_.erase(lines_.begin() + existing);
    return saveOver(std::move(before));
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::save() const
{
    QString text;
    for (const Line &line : lines_)
        text += line.text + QLatin1String("\r\n");
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(gbk::encode(text));
    return file.commit();
}

bool parseIniInteger(const QString &text, int &value)
{
    const QString t = text.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    const QString body = (negative || t.startsWith(QLatin1Char('+'))) ? t.mid(1) : t;
    bool ok = false;
    qlonglong v = 0;
    if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || body.startsWith(QLatin1Char('$'))) {
        // Hexadecimal names the 32 bits of the value: $FFFFFFFF is -1.
        const QString digits = body.mid(body.startsWith(QLatin1Char('$')) ? 1 : 2);
        // More than eight digits is beyond 32 bits and fails; $FFFFFFFF reads 4294967295 and the
        // cast turns it into -1, which a leading minus then negates.
        v = digits.size() <= 8 ? digits.toLongLong(&ok, 16) : 0;
        if (ok)
            v = qint32(quint32(v));
    } else if (!body.isEmpty() && body.at(0).isDigit()) {
        v = body.toLongLong(&ok, 10);
        // The sign was taken off, so 2147483648 is allowed only with a minus, so that INT32_MIN
        // reads.
        ok = ok && v <= qlonglong(INT32_MAX) + (negative ? 1 : 0);
    }
    if (!ok)
        return false;
    // Negated in 64 bits, so -2147483648 fits before the cast to int.
    value = int(negative ? -v : v);
    return true;
}
