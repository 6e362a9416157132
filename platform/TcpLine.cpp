/*
 * Implements TcpLine, a LinePort over a TCP connection. open parses the text with
 * netaddress::Parse and resolves it. It then tries each address in turn with connectTo, which
 * waits up to kConnectMs per address and sets the keep-alive options on success. Line settings are
 * only stored, since the rate is set at the server. Reads use the non-blocking socket, and a close
 * by the server becomes a local shutdown, so poll reports a hang-up.
 */
#include "TcpLine.h"

#include "NetAddress.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool failWith(int error)
{
    errno = error;
    return false;
}

// Errors are ignored; a refused option leaves the connection without that setting.
void setOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

// A dead connection is found within seconds, not the system's hours.
void watchConnection(int fd)
{
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, TcpLine::kIdleSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, TcpLine::kProbeSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, TcpLine::kProbes);
    // The user timeout equals the keep-alive's total time: with an idle time of 10, a probe time
    // of 2 and 3 probes, it is 1000 * (10 + 6) = 16000 ms. It limits how long sent data may go
    // unacknowledged, so a dead peer is also found while writes are pending.
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT,
              1000 * (TcpLine::kIdleSeconds + TcpLine::kProbeSeconds * TcpLine::kProbes));
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); // a command goes out at once
}

// Connects a non-blocking socket to one address within kConnectMs; the socket, or -1 (errno).
int connectTo(const addrinfo &a)
{
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0)
        return -1;
    int error = 0;
    // A non-blocking connect normally reports EINPROGRESS; any other errno is a failure at once.
    if (connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            // After EINTR, poll starts again with the whole kConnectMs.
            while ((ready = poll(&p, 1, TcpLine::kConnectMs)) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof error;
            // Writability alone does not mean success; SO_ERROR gives the connect's own result, 0
            // when it succeeded.
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    watchConnection(fd);
    return fd;
}

} // namespace

TcpLine::~TcpLine()
{
    close();
}

bool TcpLine::open(const std::string &text)
{
    close();
    const std::optional<netaddress::Address> address = netaddress::Parse(QString::fromStdString(text));
    if (!address)
        return failWith(EINVAL);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int lookup = getaddrinfo(address->host.toUtf8().constData(), std::to_string(address->port).c_str(), &hints, &found);
    if (lookup != 0)
        return failWith(lookup == EAI_SYSTEM ? errno : lookup); // EAI_* are negative
    // Stays when the lookup returns no address; otherwise it holds the errno of the last address
    // that failed.
    int error = EHOSTUNREACH;
    // close() has left fd_ at -1, so the loop starts, and it stops at the first address that
    // connects.
    for (const addrinfo *a = found; a && fd_ < 0; a = a->ai_next) {
        fd_ = connectTo(*a);
        if (fd_ < 0)
            error = errno;
    }
    freeaddrinfo(found);
    return fd_ >= 0 || failWith(error);
}

void TcpLine::close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

bool TcpLine::readLineState()
{
    // There is no line state to read over TCP, so this only checks that a connection is open.
    return fd_ >= 0 || failWith(EBADF);
}

bool TcpLine::applyLineSettings(const LineSettings &settings)
{
    if (fd_ < 0)
        return failWith(EBADF);
    settings_ = settings; // the server's line runs at whatever rate it was set to
    return true;
}

bool TcpLine::purge()
{
    uint8_t scratch[4096];
    int n;
    // Drains until read returns 0 (nothing waits, or the server closed) or -1; only the first ends
    // as true.
    while ((n = read(scratch, int(sizeof scratch))) > 0) {
    }
    return n == 0;
}

int TcpLine::inputQueue() const
{
    int count = 0;
    return ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
}

int TcpLine::read(uint8_t *dst, int count)
{
    for (;;) {
        const ssize_t n = ::recv(fd_, dst, size_t(count), MSG_DONTWAIT);
        if (n > 0)
            return int(n);
        // recv returns 0 for an orderly close. It is reported as 0, the same as nothing waiting,
        // so callers learn of the close from poll's hang-up.
        if (n == 0) {
            // The server closed the connection. Shut down our side too, so that poll shows a
            // hang-up from now on, as for a device that went away.
            shutdown(fd_, SHUT_RDWR);
            return 0;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int TcpLine::write(const uint8_t *data, int count)
{
    return writeAll(data, count, true);
}
