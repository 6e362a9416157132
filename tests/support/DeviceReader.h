// Another program on a port: `cat` reading the device, as a user may leave one running. The
// constructor waits until the device is open in it.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

class DeviceReader {
public:
    explicit DeviceReader(const QString &device)
    {
        process_.start(QStringLiteral("cat"), {device});
        const QString canonical = QFileInfo(device).canonicalFilePath();
        QElapsedTimer clock;
        clock.start();
        while (!open_ && clock.elapsed() < 10000 && process_.waitForStarted(100)) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(process_.processId()));
            for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
                open_ = open_ || QFile::symLinkTarget(fds.filePath(fd)) == canonical;
            if (!open_)
                process_.waitForFinished(20);
        }
    }
    ~DeviceReader()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    DeviceReader(const DeviceReader &) = delete;
    DeviceReader &operator=(const DeviceReader &) = delete;

    // The device is open in the reader.
    bool open() const { return open_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    bool open_ = false;
};
