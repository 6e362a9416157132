/*
 * Holds what both kinds of line share: choosing the kind from the address, telling error numbers
 * as text, and the timed write loop.
 */
#include "LinePort.h"

#include "NetAddress.h"
#include "SerialDevice.h"
#include "TcpLine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<LinePort> LinePort::ForAddress(const std::string &address)
{
    if (IsNetworkAddress(QString::fromStdString(address)))
        return std::make_unique<TcpLine>();
    return std::make_unique<SerialDevice>();
}

bool LinePort::IsNetworkAddress(const QString &address)
{
    return netaddress::IsNetwork(address);
}

std::string LinePort::errorText(int error)
{
    if (error < 0)
        return gai_strerror(error);
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form returns the text
}

bool LinePort::setWriteTimeout(int milliseconds)
{
    if (!isOpen() || milliseconds < 0) {
        errno = isOpen() ? EINVAL : EBADF;
        return false;
    }
    writeTimeoutMs_ = milliseconds;
    return true;
}

int LinePort::writeAll(const uint8_t *data, int count, bool socket) const
{
    using Clock = std::chrono::steady_clock;
    const int fd = this->fd();
    const auto timeout = std::chrono::milliseconds(writeTimeoutMs_);
    int done = 0;
    auto lastProgress = Clock::now();
    while (done < count) {
        const size_t left = size_t(count - done);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal, and
        // MSG_DONTWAIT keeps send from blocking.
        const ssize_t n = socket ? ::send(fd, data + done, left, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data + done, left);
        if (n > 0) {
            done += int(n);
            lastProgress = Clock::now();
            continue;
        }
        // EAGAIN, EINTR and a write of 0 bytes fall through to waiting; any other error ends the
        // write with errno as set.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        // The timeout counts from the last write that took bytes, so with 1000 ms a line that
        // takes a byte every 500 ms still finishes.
        const auto waitLeft = timeout - (Clock::now() - lastProgress);
        if (waitLeft <= Clock::duration::zero()) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        // Rounded up, so 0.3 ms left polls for 1 ms instead of 0 and does not spin.
        const int waitMs = int(std::chrono::ceil<std::chrono::milliseconds>(waitLeft).count());
        // Whether poll saw the line ready is not looked at: the loop tries the write again and
        // rechecks the time either way.
        if (poll(&p, 1, waitMs) < 0 && errno != EINTR)
            return -1;
    }
    return done;
}
