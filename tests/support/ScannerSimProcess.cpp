/*
 * Starts the simulator when constructed and kills it on destruction if it still runs. waitReady
 * looks only at the first full output line, waiting up to 10 s for it, and returns the device path
 * that line names for the given port; with com 3, the line "scanner-sim: COM3 = /dev/pts/5" gives
 * /dev/pts/5.
 */
#include "ScannerSimProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

ScannerSimProcess::ScannerSimProcess(const QString &program, const QStringList &arguments)
{
    process_.start(program, arguments);
}

ScannerSimProcess::~ScannerSimProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString ScannerSimProcess::waitReady(int com)
{
    const QRegularExpression ready(QStringLiteral("^scanner-sim: COM%1 = (\\S+)\\n$").arg(com));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10000) {
        if (process_.canReadLine()) {
            const QRegularExpressionMatch m = ready.match(QString::fromLocal8Bit(process_.readLine()));
            return m.hasMatch() ? m.captured(1) : QString();
        }
        process_.waitForReadyRead(100);
    }
    return QString();
}
