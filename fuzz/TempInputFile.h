// A file that holds the current fuzz input, for the readers that take a path. One file per
// process in the temporary folder, rewritten for each input and removed at exit.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

class TempInputFile {
public:
    explicit TempInputFile(const char *suffix)
        : path_(QDir::tempPath() + QStringLiteral("/laserfuzz-%1%2").arg(getpid()).arg(QLatin1String(suffix)))
    {
    }
    ~TempInputFile() { QFile::remove(path_); }

    // Replaces the file's content with the input; its path.
    const QString &write(const uint8_t *data, size_t size)
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort(); // the temporary folder is unusable: no run can mean anything
        return path_;
    }

private:
    QString path_;
};
