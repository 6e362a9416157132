// Network pieces for tests, on the loopback address only: a free TCP port, a wait until a port
// listens, a plain TCP client, a server that accepts and closes at once, and ser2net in raw mode
// in front of a serial device (a simulator's pseudo terminal), stopped and started at will.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace netsupport {

// A port on 127.0.0.1 that nothing listens on now.
int FreePort();
// Waits until something listens on 127.0.0.1:port; false after timeoutMs.
bool WaitListening(int port, int timeoutMs);

// A plain TCP client of 127.0.0.1:port. receiveBuffer > 0 asks for that small a receive buffer
// (a viewer that holds little and, not reading, soon holds up its sender).
class Client {
public:
    explicit Client(int port, int receiveBuffer = 0);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads what has come, waiting at most timeoutMs for the first byte; false when the server
    // closed the connection (or it broke).
    bool readSome(QByteArray &into, int timeoutMs);
    // Reads until the server closes the connection or timeoutMs pass without a byte; true when
    // it closed.
    bool readToEnd(QByteArray &into, int timeoutMs);
    // Writes all bytes, waiting while the connection is busy; false when it broke.
    bool write(const QByteArray &bytes);
    // Sends no more (the server reads the end); receiving goes on.
    void shutdownWrite();

private:
    int fd_ = -1;
};

// A server on 127.0.0.1 that accepts every connection and closes it at once.
class ClosingServer {
public:
    ClosingServer();
    ~ClosingServer();
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A server on 127.0.0.1 that accepts every connection and keeps what each sends, as a device
// server in front of a scanner that says nothing.
class ListeningServer {
public:
    ListeningServer();
    ~ListeningServer();
    int port() const { return port_; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    int accepted() const { return accepted_.load(); }
    // What all connections sent so far, in the order read.
    QByteArray received() const;
    // Waits until what was received ends with tail; false after timeoutMs.
    bool waitFor(const QByteArray &tail, int timeoutMs) const;

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex lock_;
    QByteArray received_;
    std::thread thread_;
};

// A server on 127.0.0.1 that never answers a connect: its queue of connections waiting to be
// accepted is full (with one it never accepts), so the system drops further connection requests
// and a connect waits until it gives up, as for a host that does not answer.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

private:
    int fd_ = -1;
    int waiting_ = -1; // the connection that fills the queue
    int port_ = 0;
};

// ser2net offering device as a raw TCP port on 127.0.0.1:port (the device opened when a client
// connects), as a serial device server in "TCP server" mode does.
class Ser2Net {
public:
    // baud: the rate ser2net sets the device's line to, as a device server is set to its
    // scanner's rate (a simulator at another rate reads and sends garbage).
    Ser2Net(const QString &device, int port, int baud);
    ~Ser2Net();
    // Starts ser2net and waits until it listens; false (with ser2net's output in why) otherwise.
    bool start(QString *why = nullptr);
    // Ends it (SIGTERM) and waits for its exit: its connections close.
    void stop();
    int port() const { return port_; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

private:
    const QString device_;
    const int port_;
    const int baud_;
    QProcess process_;
};

} // namespace netsupport
