// TComm, the serial component of the terminal, on Qt SerialPort. The port runs in the
// component's own thread; received bytes reach the owner on its thread through ReceiveData, one
// signal per chunk, a chunk ending when the line has been idle for ReadIntervalTimeout ms (or as
// soon as it passes the owner's whole-chunk test). The device is held exclusively while open
// (flock, as lasermon holds its port).
// Line settings: 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS on.
// CommName (a device name such as ttyUSB0, or a path) and BaudRate take effect at StartComm.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <stdexcept>

class CommWorker;

// Raised by StartComm when the port cannot be opened; the text says which port and why.
class CommOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TComm : public QObject {
    Q_OBJECT
public:
    static constexpr int ReadIntervalTimeout = 5; // ms of idle line that end a chunk
    static constexpr int MaxChunk = 65535;        // a chunk's length fits in 16 bits

    explicit TComm(QObject *parent = nullptr);
    ~TComm() override;

    QString CommName;
    int BaudRate = 9600;

    // Opens the port; CommOpenError when it cannot be opened (the component stays closed).
    // Does nothing when the port is open already.
    void StartComm();
    // Closes the port, delivering what was received up to now; harmless when closed. The bytes
    // still queued are dropped: their number is returned.
    qsizetype StopComm();
    // Queues the bytes for sending, behind those written before, and returns at once.
    // False, with nothing queued, when the port is closed, its device has gone away, or there
    // are no bytes. Written tells when they have left.
    bool WriteCommData(const QByteArray &bytes);
    // Bytes queued that have not left yet.
    qsizetype Queued() const { return queued_; }
    // Drops the bytes queued; their number is returned.
    qsizetype DiscardQueued();
    // Open, and the device still there.
    bool IsOpen() const { return open_; }
    // Bytes to write from the component's own thread the moment a received chunk passes
    // `answered`, before the chunk reaches the owner (the next frame of a transfer need not wait
    // for the owner's thread); false, with nothing armed, when the port is closed. Arming again
    // replaces them. ArmedQueued tells when they were queued.
    bool Arm(const QByteArray &bytes, bool (*answered)(const QByteArray &chunk));
    // Takes the armed bytes back: true when they were queued for writing already.
    bool Disarm();
    // Received bytes that pass this test end their chunk at once instead of after the idle gap
    // (a whole frame of known length need not wait for the line to fall silent).
    void SetWholeChunkTest(bool (*test)(const QByteArray &bytes));

signals:
    void ReceiveData(const QByteArray &chunk);
    // The armed bytes were queued (raised before the chunk that set them off); counted in Queued.
    void ArmedQueued(const QByteArray &bytes);
    // These bytes have left: the port wrote them to the device.
    void Written(const QByteArray &bytes);
    // The open port's device went away; the component has closed the port, after delivering
    // what was received. Not raised for a port closed or opened again since.
    void Lost();

private:
    void DeviceLost();

    QThread thread_;
    CommWorker *worker_; // lives in thread_, deleted there when the thread finishes
    bool open_ = false;
    qsizetype queued_ = 0;
};
