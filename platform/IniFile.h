// A settings file in the classic INI form, kept in GBK: "[Section]" headers and "Key=Value"
// lines. Reads give the default for a missing file, section or key, and integer reads give the
// default for a value that is not an integer. Every write goes to the file at once (through a
// temporary file renamed over it), keeps the other lines as they were, and appends a new key at
// the end of its section, so keys written in order stay in that order. A write that changes no
// line leaves the file alone.
//
// Every value reads back as written and stays on its key's line. An ordinary value is written
// as it is. A value that could not stand there plain (one holding a control character such as
// a line feed, or a character GBK cannot hold, one with blanks at an end, or one in double
// quotes) is written in double quotes, with each such character, each backslash and each
// double quote inside as "\u{hex code point}". A value in double quotes reads without them,
// as the Windows reader takes it; inside them a backslash not followed by such a code stays.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString &path() const { return path_; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;
    QStringList keys(const QString &section) const;

    // Returns false, with the file unchanged, when the file cannot be written, and when the
    // section or key name cannot stand in the file as given (a control character, "]" in a
    // section, "=" in a key, a key that starts with "[" or ";" or has blanks at an end).
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    // Several values written as one: the file is saved once, or (false) not at all, with
    // nothing of them written, when one of them cannot be.
    struct Value {
        QString section;
        QString key;
        QString value;
    };
    bool writeStrings(const std::vector<Value> &values);
    // Removes the key's line; true when the key is gone (also when it was never there), false,
    // with the file unchanged, when the file cannot be written.
    bool removeKey(const QString &section, const QString &key);

private:
    struct Line {
        QString text;    // the line as it stands in the file, without its line end
        QString section; // the section it belongs to ("" before the first header)
        QString key;     // empty unless this is a key line
    };

    void load();
    // Sets the key's line, a new one at the end of its section; false for a name that cannot stand.
    bool put(const QString &section, const QString &key, const QString &value);
    // Saves the lines if they differ from before; otherwise, or when the save fails, puts before back.
    bool saveOver(std::vector<Line> before);
    bool save() const;
    int findKey(const QString &section, const QString &key) const;

    QString path_;
    std::vector<Line> lines_;
};

// Integer parsing as the settings file uses it: optional blanks and sign, then decimal digits or a
// "0x"/"$" hexadecimal value; anything else (or a value beyond 32 bits) is not an integer.
bool parseIniInteger(const QString &text, int &value);
