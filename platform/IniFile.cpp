#include "IniFile.h"

#include "Gbk.h"

#include <QFile>
#include <QSaveFile>

#include <cstdint>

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
        Line line{raw, section, QString()};
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            line.section = section;
        } else if (!trimmed.startsWith(QLatin1Char(';')) && trimmed.contains(QLatin1Char('='))) {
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
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    int value = 0;
    return parseIniInteger(readString(section, key, QString()), value) ? value : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const std::vector<Line> before = lines_;
    const QString text = key + QLatin1Char('=') + value;
    const int existing = findKey(section, key);
    if (existing >= 0) {
        lines_[size_t(existing)].text = text;
    } else {
        int lastOfSection = -1;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].section.compare(section, Qt::CaseInsensitive) == 0
                && (!lines_[i].key.isEmpty() || lines_[i].text.trimmed().startsWith(QLatin1Char('['))))
                lastOfSection = int(i);
        if (lastOfSection < 0) {
            if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
                lines_.push_back(Line{QString(), lines_.back().section, QString()});
            lines_.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, QString()});
            lastOfSection = int(lines_.size()) - 1;
        }
        lines_.insert(lines_.begin() + lastOfSection + 1, Line{text, section, key});
    }
    if (save())
        return true;
    lines_ = before;
    return false;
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
        v = digits.size() <= 8 ? digits.toLongLong(&ok, 16) : 0;
        if (ok)
            v = qint32(quint32(v));
    } else if (!body.isEmpty() && body.at(0).isDigit()) {
        v = body.toLongLong(&ok, 10);
        ok = ok && v <= qlonglong(INT32_MAX) + (negative ? 1 : 0);
    }
    if (!ok)
        return false;
    value = int(negative ? -v : v);
    return true;
}
