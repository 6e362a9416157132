// The simulated loader as a child process for end-to-end tests and the benchmark: started with
// its options, its terminal read from the line it prints when ready, stopped with SIGTERM (it
// then writes its memory dump), killed if still running at the end.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cstdint>

class LoaderSimProcess {
public:
    explicit LoaderSimProcess(const QStringList &arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LOADER_SIM), arguments);
    }
    ~LoaderSimProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    LoaderSimProcess(const LoaderSimProcess &) = delete;
    LoaderSimProcess &operator=(const LoaderSimProcess &) = delete;

    // The device path the simulator announced for COMn; empty when it did not start.
    QString waitReady(int com)
    {
        const QRegularExpression ready(QStringLiteral("^loader-sim: COM%1 = (\\S+)\\n$").arg(com));
        const QRegularExpressionMatch m = ready.match(nextLine(10000));
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // The next line the simulator prints (such as its summary at the end of an upgrade), or an
    // empty text when none comes in time.
    QString nextLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < timeoutMs && process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(100);
        return process_.canReadLine() ? QString::fromLocal8Bit(process_.readLine()) : QString();
    }
    // Kills the simulator at once, as a device that is pulled out: its terminal goes away.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Asks the simulator to stop and waits until it has; true when it ended normally.
    bool stop()
    {
        process_.terminate();
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit
               && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// Image bytes that differ from packet to packet and page to page.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 16);
    }
    return bytes;
}
