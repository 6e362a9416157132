// The reader and writer of the serial component, living in the component's own thread: owns the
// QSerialPort and the exclusive hold on its device, gathers received bytes into chunks that end
// when the line has been idle for the read interval (or at once when the bytes make one whole
// message, as the owner's test says), and writes queued bytes in order. Used only by TComm.
#pragma once

#include "IdleChunker.h"
#include "PortLock.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

// What the owner's thread needs to write to the open device itself, shared with the worker: the
// port's descriptor (-1 while closed or on a platform without one), changed only under the lock,
// and the bytes handed to the worker and not yet taken by the device. While that count is zero
// nothing written before is still on its way, so a write straight to the descriptor keeps the
// order.
struct DirectWrite {
    std::mutex lock;
    int handle = -1;
    std::atomic<qint64> queued{0};
};

class CommWorker : public QObject {
    Q_OBJECT
public:
    // Whether received bytes are one whole message that need not wait for the idle gap.
    using WholeTest = bool (*)(const QByteArray &bytes);

    // idleMs: idle time that ends a chunk; maxChunk: a chunk never grows beyond this.
    CommWorker(int idleMs, int maxChunk, std::shared_ptr<DirectWrite> direct);

    // Holds the device exclusively and opens the port with the terminal's line settings; an
    // error text when it cannot.
    QString open(const QString &name, int baudRate);
    // Hands over what has been received so far, then closes the port and lets the device go.
    void close();
    // Queues the bytes behind those written before; dropped when the port is not open.
    void write(const QByteArray &bytes);
    bool isOpen() const { return port_.isOpen(); }
    void setWholeTest(WholeTest test) { wholeTest_ = test; }

signals:
    void chunkReady(const QByteArray &chunk);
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
    void portError(QSerialPort::SerialPortError error);
    // Closes the port; what it still held for writing is gone with it.
    void closePort();
    void closeLost();

    IdleChunker chunker_;
    QSerialPort port_{this};
    PortLock lock_;
    QTimer idle_{this};
    WholeTest wholeTest_ = nullptr;
    std::shared_ptr<DirectWrite> direct_;
};
