// laserrecord as a child process of a test, with everything it printed on standard error, and
// the bytes of the ring it recorded. Test programs that use it define LASERRECORD as the
// program's path.
#pragma once

#include "UnzipTool.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

constexpr int kWaitMs = 60000; // generous: the machine may be very busy

// A laserrecord process and everything it printed on standard error.
class Recorder {
public:
    explicit Recorder(const QStringList &arguments) { process_.start(QStringLiteral(LASERRECORD), arguments); }
    ~Recorder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits until standard error holds text at least count times; false on timeout.
    bool waitFor(const QString &text, int count = 1)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (errors().count(text) < count) {
            if (elapsed.elapsed() > kWaitMs || process_.state() == QProcess::NotRunning)
                return errors().count(text) >= count;
            process_.waitForReadyRead(200);
        }
        return true;
    }
    QString errors()
    {
        errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return errors_;
    }
    // Sends a signal and waits for the exit; the exit code, or -1 when it did not end normally.
    int stop(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        if (!process_.waitForFinished(kWaitMs) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    QString errors_;
};

// The archives of the ring under base, in ring order (none wrapped in these runs).
inline QStringList Archives(const QString &base)
{
    QStringList archives;
    if (QFileInfo::exists(base + QStringLiteral(".Zip")))
        archives << base + QStringLiteral(".Zip");
    for (int j = 1; QFileInfo::exists(base + QStringLiteral(".%1.Zip").arg(j, 3, 10, QLatin1Char('0'))); ++j)
        archives << base + QStringLiteral(".%1.Zip").arg(j, 3, 10, QLatin1Char('0'));
    return archives;
}

// The bytes of every archive of the ring under base, in ring order.
inline QByteArray ArchiveBytes(const QString &base)
{
    QByteArray bytes;
    for (const QString &archive : Archives(base)) {
        EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();
        bytes += unziptool::All(archive);
    }
    return bytes;
}

