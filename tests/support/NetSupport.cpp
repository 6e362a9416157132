#include "NetSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace netsupport {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket listening on 127.0.0.1 at a port the system picks; its port in port.
int ListenAnywhere(int &port, int backlog = 64)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    // Any failing step closes the socket if one was made and returns -1, leaving port unchanged;
    // getsockname is what reveals the port the system picked, since bind was given 0.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

// Gets a port by opening a listener and closing it again at once, so the port was free when it was
// checked; returns 0 when no listener could be made, because port starts at 0.
int FreePort()
{
    int port = 0;
    const int fd = ListenAnywhere(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The pattern holds the local port in four upper-case hex digits, followed by the all-zero remote
// address of a listening entry; port 8080 gives ":1F90 00000000:0000 0A". The file is also
// upper-cased, so letter case never decides the match.
bool WaitListening(int port, int timeoutMs)
{
    // A listening socket shows in the table of TCP sockets in state 0A, its local address
    // 0100007F (127.0.0.1) with the port in hex.
    const QByteArray wanted = QStringLiteral(":%1 00000000:0000 0A").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    QElapsedTimer elapsed;
    elapsed.start();
    // The table is reopened and reread every 20 ms until the pattern shows or timeoutMs passes; a
    // table that cannot be opened counts as not yet listening.
    while (elapsed.elapsed() < timeoutMs) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (table.open(QIODevice::ReadOnly) && table.readAll().toUpper().contains(wanted))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// On any failure fd_ ends as -1, which connected() reports. The receive buffer is set before
// connect, so it applies from the start of the connection.
Client::Client(int port, int receiveBuffer)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in a = Loopback(port);
    if (connect(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Client::~Client()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns true with nothing appended when poll times out or fails; otherwise it drains everything
// queued without blocking. recv returning 0 means the peer closed and gives false; EAGAIN (queue
// empty) or EINTR gives true; any other error gives false.
bool Client::readSome(QByteArray &into, int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// Repeats readSome. A round that reports the close ends with true; a round that appended no bytes
// means a whole timeoutMs passed in silence and ends with false.
bool Client::readToEnd(QByteArray &into, int timeoutMs)
{
    for (;;) {
        const qsizetype before = into.size();
        if (!readSome(into, timeoutMs))
            return true;
        if (into.size() == before)
            return false; // nothing came for timeoutMs
    }
}

// The socket is blocking, so send waits while the send buffer is full. MSG_NOSIGNAL turns a send
// to a closed peer into an EPIPE error instead of a SIGPIPE that would end the test program. EINTR
// retries; any other failure or a zero return gives false.
bool Client::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void Client::shutdownWrite()
{
    ::shutdown(fd_, SHUT_WR);
}

// The thread counts and closes each connection as soon as it is accepted; the 50 ms poll limit
// bounds how long the destructor waits for the loop to see stop_.
ClosingServer::ClosingServer()
{
    fd_ = ListenAnywhere(port_);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept(fd_, nullptr, nullptr);
            if (client >= 0) {
                ++accepted_;
                ::close(client);
            }
        }
    });
}

// Joined before the listener is closed, so the thread never polls or accepts on a closed
// descriptor.
ClosingServer::~ClosingServer()
{
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

ListeningServer::ListeningServer()
{
    fd_ = ListenAnywhere(port_);
    thread_ = std::thread([this] {
        std::vector<int> clients;
        while (!stop_) {
            // The poll set is rebuilt each round, with the listener at index 0 and the open
            // clients after it. So waits[i] for i >= 1 are the clients as they stood before this
            // round's accept, and a client accepted now is first watched next round.
            std::vector<pollfd> waits{{fd_, POLLIN, 0}};
            for (const int c : clients)
                waits.push_back({c, POLLIN, 0});
            if (poll(waits.data(), nfds_t(waits.size()), 50) <= 0)
                continue;
            if (waits[0].revents) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client >= 0) {
                    clients.push_back(client);
                    ++accepted_;
                }
            }
            for (size_t i = 1; i < waits.size(); ++i) {
                if (!waits[i].revents)
                    continue;
                char buffer[4096];
                // Reads at most 4096 bytes per client per round; poll reports the rest again next
                // round. received_ is appended under lock_ because received() reads it on the test
                // thread.
                const ssize_t n = ::recv(waits[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    std::lock_guard<std::mutex> guard(lock_);
                    received_.append(buffer, n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(waits[i].fd); // the client is gone
                    // The loop walks waits, not clients, so erasing here does not disturb the
                    // iteration.
                    clients.erase(std::find(clients.begin(), clients.end(), waits[i].fd));
                }
            }
        }
        // Clients still open when stop_ is seen are closed here, on the thread that owns the list.
        for (const int c : clients)
            ::close(c);
    });
}

ListeningServer::~ListeningServer()
{
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

// Returned by value under lock_, so the caller gets the bytes as they stand at this moment.
QByteArray ListeningServer::received() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

// Checks received() every 10 ms and matches tail only at the very end, so bytes arriving after
// tail keep the wait going until they too end with tail or time runs out; an empty tail matches at
// once.
bool ListeningServer::waitFor(const QByteArray &tail, int timeoutMs) const
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!received().endsWith(tail)) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The connection in waiting_ is connected but never accepted, so it occupies the listener's queue.
SilentServer::SilentServer()
{
    fd_ = ListenAnywhere(port_, 0); // a queue of one
    waiting_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port_);
    if (fd_ < 0 || waiting_ < 0 || connect(waiting_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        port_ = 0; // nothing listens on port 0: a connect is refused and the test sees it
}

// Closes the queued connection before the listener, each one only if it was opened.
SilentServer::~SilentServer()
{
    if (waiting_ >= 0)
        ::close(waiting_);
    if (fd_ >= 0)
        ::close(fd_);
}

Ser2Net::Ser2Net(const QString &device, int port, int baud) : device_(device), port_(port), baud_(baud)
{
    // Merged channels let start() put ser2net's stdout and stderr together into why.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2Net::~Ser2Net()
{
    stop();
}

bool Ser2Net::start(QString *why)
{
    // Old-style line: address,port:raw:no timeout:device:line settings; -n stays in the
    // foreground, -u takes no UUCP lock (a pseudo terminal of a test).
    const QString line = QStringLiteral("127.0.0.1,%1:raw:0:%2:%3 8DATABITS NONE 1STOPBIT LOCAL").arg(port_).arg(device_).arg(baud_);
    // The pid file name carries the port, so instances on different ports write different files.
    const QString pidFile = QStringLiteral("%1/ser2net-test-%2.pid").arg(QDir::tempPath()).arg(port_);
    process_.start(QStringLiteral("ser2net"),
                   {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"), pidFile, QStringLiteral("-C"), line});
    // Ready means the process started within 10 s and the port showed as listening within 30 s;
    // otherwise the process is stopped, so a failed start leaves nothing running.
    if (process_.waitForStarted(10000) && WaitListening(port_, 30000))
        return true;
    if (why)
        *why = QStringLiteral("ser2net did not listen on %1: %2 %3")
                   .arg(port_)
                   .arg(process_.errorString(), QString::fromLocal8Bit(process_.readAll()));
    stop();
    return false;
}

void Ser2Net::stop()
{
    // Returns at once when nothing runs, so the destructor after a failed start or an earlier stop
    // does nothing; SIGTERM gets 10 s before SIGKILL is sent.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

} // namespace netsupport
