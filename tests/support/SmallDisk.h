// A small tmpfs mounted over a folder for the life of the object, so that a test can fill a
// disk or make a folder read-only. Mounting needs root (or the capability); a test skips with
// SKIP_UNLESS_MOUNTED where it cannot.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class SmallDisk {
public:
    SmallDisk(const QString &folder, int kib, bool readOnly = false) : folder_(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) == 0)
            mounted_ = true;
        else
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    const QString &error() const { return error_; }
    // Makes the mounted disk read-only or writable again; fails (EBUSY) while a file on it is
    // open for writing.
    bool remount(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", flags, nullptr) == 0;
    }
    // Fills the disk with a file named name until it takes no more bytes.
    void fill(const QString &name) const
    {
        QFile file(QDir(folder_).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size()) {
        }
    }

private:
    QString folder_;
    bool mounted_ = false;
    QString error_;
};

#define SKIP_UNLESS_MOUNTED(disk)                                                                                      \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << (disk).error().toStdString()
