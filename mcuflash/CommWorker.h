// The reader and writer of the serial component, living in the component's own thread: owns the
// QSerialPort, gathers received bytes into chunks that end when the line has been idle for the
// read interval, and writes queued bytes in order. Used only by TComm.
#pragma once

#include "IdleChunker.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

class CommWorker : public QObject {
    Q_OBJECT
public:
    // idleMs: idle time that ends a chunk; maxChunk: a chunk never grows beyond this.
    CommWorker(int idleMs, int maxChunk);

    // Opens the port with the terminal's line settings; an error text when it cannot be opened.
    QString open(const QString &name, int baudRate);
    // Hands over what has been received so far, then closes the port.
    void close();
    // Queues the bytes behind those written before; dropped when the port is not open.
    void write(const QByteArray &bytes);
    bool isOpen() const { return port_.isOpen(); }

signals:
    void chunkReady(const QByteArray &chunk);
    // The device went away (an adapter was pulled out): the port has been closed.
    void lost();

private:
    void readAvailable();
    // The idle timer ran out: hands over the pending chunk if the line idled long enough.
    void idleTimeout();
    // Looks again when the pending chunk would end.
    void watchIdle();
    void flush();
    void portError(QSerialPort::SerialPortError error);

    IdleChunker chunker_;
    QSerialPort port_{this};
    QTimer idle_{this};
};
