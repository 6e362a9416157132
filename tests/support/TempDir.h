// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Writes bytes to a file in the folder and returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;
    // The bytes of a file in the folder; empty if it does not exist.
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir dir_;
};
