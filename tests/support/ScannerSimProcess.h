// The simulated scanner (tools/scanner-sim) as a child process of a test; killed if the test
// leaves it running. Test programs that use it define SCANNER_SIM as the program's path.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class ScannerSimProcess {
public:
    ScannerSimProcess(const QString &program, const QStringList &arguments);
    ~ScannerSimProcess();

    ScannerSimProcess(const ScannerSimProcess &) = delete;
    ScannerSimProcess &operator=(const ScannerSimProcess &) = delete;

    // The device path from the line the simulator prints when it is ready; empty on timeout.
    QString waitReady(int com);
    QProcess &process() { return process_; }

private:
    QProcess process_;
};
