// The shared stream's sockets over the BSD socket calls.
#include "ShareSocket.h"

#include "NetAddress.h"

#include <QByteArray>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sharesocket {

int Listen(const QString &host, int port, int backlog, int *error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    // AI_NUMERICSERV makes the port count as decimal text, never as a service name to look up.
    const int lookup = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (lookup != 0) {
        *error = lookup == EAI_SYSTEM ? errno : lookup; // EAI_* are negative
        return -1;
    }
    int listener = -1;
    *error = EADDRNOTAVAIL;
    for (const addrinfo *a = found; a && listener < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        const int on = 1;
        // SO_REUSEADDR lets a restarted program bind the port while old connections sit in
        // TIME_WAIT. The steps short-circuit, so errno belongs to the first one that failed.
        if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
            && bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, backlog) == 0) {
            listener = fd;
            break;
        }
        *error = errno;
        if (fd >= 0)
            ::close(fd);
    }
    freeaddrinfo(found);
    return listener;
}

int Accept(int listener, QString *peer)
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // accept4 sets non-blocking and close-on-exec in the same call that creates the connection.
    const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags avoid a reverse name lookup, so this call never waits on the network.
    const bool told = getnameinfo(reinterpret_cast<const sockaddr *>(&from), length, host, sizeof host, service,
                                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
                      == 0;
    *peer = told ? netaddress::HostPort({QString::fromLatin1(host), QString::fromLatin1(service).toInt()}) : QString();
    return fd;
}

void SetSendBuffer(int handle, int bytes)
{
    // The result is ignored; Linux doubles the value given for its bookkeeping, hence "about".
    setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int64_t Receive(int handle, char *into, int64_t count)
{
    return ::recv(handle, into, size_t(count), MSG_DONTWAIT);
}

int64_t Send(int handle, const char *bytes, int64_t count)
{
    return ::send(handle, bytes, size_t(count), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Shutdown(int handle)
{
    ::shutdown(handle, SHUT_RDWR);
}

void Close(int handle)
{
    ::close(handle);
}

} // namespace sharesocket
