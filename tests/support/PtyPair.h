// A pseudo-terminal pair for tests: the program under test opens the device path (the slave
// side), the test plays the peer on the master side.
#pragma once

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();  // raw mode on both sides; throws if no pair can be had
    ~PtyPair(); // closes the master side (and the slave side, unless it was closed before)

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    QString devicePath() const { return path_; }
    int masterFd() const { return master_; }

    // Writes all bytes to the master side (the program under test reads them).
    void write(const QByteArray &bytes);
    // Reads from the master side what the program wrote, waiting at most timeoutMs for each
    // piece, until count bytes have come or the wait runs out.
    QByteArray read(int count, int timeoutMs = 2000);
    // Closes the master side: the device then reports a hang-up.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1; // kept open so the pair stays usable while the program reopens the device
    QString path_;
};
