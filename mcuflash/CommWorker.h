// The reader and writer of the serial component, living in the component's own thread: owns the
// QSerialPort and the exclusive hold on its device, gathers received bytes into chunks that end
// when the line has been idle for the read interval (or at once when the bytes make one whole
// message, as the owner's test says), and writes queued bytes in order, handing them to the port a
// slice at a time, so that what has not gone yet can still be dropped. Bytes the owner armed go
// out from here the moment a received chunk passes the owner's test for them, before the chunk
// is handed over (the owner's thread is not waited for). Used only by TComm.
#pragma once

#include "IdleChunker.h"
#include "PortLock.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

class CommWorker : public QObject {
    Q_OBJECT
public:
    // Whether received bytes are one whole message that need not wait for the idle gap.
    using WholeTest = bool (*)(const QByteArray &bytes);

    // idleMs: idle time that ends a chunk; maxChunk: a chunk never grows beyond this.
    CommWorker(int idleMs, int maxChunk);
    // The device a port name stands for: a path as it is, a bare name (ttyUSB0) in /dev.
    static QString DeviceOf(const QString &name);

    // Holds the device exclusively and opens the port with the terminal's line settings; an
    // error text when it cannot.
    QString open(const QString &name, int baudRate);
    // Hands over what has been received so far, then closes the port and lets the device go;
    // the bytes still queued are dropped: their number is returned.
    qsizetype close();
    // Queues the bytes behind those written before; dropped when the port is not open.
    void write(const QByteArray &bytes);
    // Drops the bytes still queued; their number is returned.
    qsizetype discard();
    bool isOpen() const { return port_.isOpen(); }
    void setWholeTest(WholeTest test) { wholeTest_ = test; }
    // Called from any thread: the bytes to write as soon as a received chunk passes `answered`
    // (once), and taking them back: true when they were written already.
    void arm(const QByteArray &bytes, WholeTest answered);
    bool disarm();

signals:
    void chunkReady(const QByteArray &chunk);
    // The armed bytes were queued for writing (before the chunk that set them off is handed over).
    void armedQueued(const QByteArray &bytes);
    // These bytes have left: the port has written them to the device.
    void wrote(const QByteArray &bytes);
    // The device went away (an adapter was pulled out): the port has been closed.
    void lost();

private:
    QString openPort();
    void readAvailable();
    // The idle timer ran out: hands over the pending chunk if the line idled long enough.
    void idleTimeout();
    // Looks again when the pending chunk would end.
    void watchIdle();
    // Hands over whatever is pending at once.
    void flush();
    // Hands a chunk over, writing the armed bytes first when it sets them off.
    void hand(const QByteArray &chunk);
    void portError(QSerialPort::SerialPortError error);
    void closeLost();
    void written(qint64 count);

    IdleChunker chunker_;
    QSerialPort port_{this};
    PortLock lock_;
    QTimer idle_{this};
    WholeTest wholeTest_ = nullptr;
    void feed();

    QMutex armLock_; // guards the three armed fields: the owner arms from its own thread
    QByteArray armed_;
    WholeTest armedTest_ = nullptr;
    bool armedWritten_ = false;

    QByteArray unsent_;  // queued, not yet written
    QByteArray waiting_; // the tail of unsent_ not yet handed to the port, a slice at a time
};
