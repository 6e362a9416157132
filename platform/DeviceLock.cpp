// A device's hold over open and flock.
#include "DeviceLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace devicelock {

Taken Take(const QString &path, int *handle)
{
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Taken::NotOpened;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held through another descriptor fails with EWOULDBLOCK, reported as EBUSY; errno
        // is saved first because close may change it.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = error;
        return Taken::HeldElsewhere;
    }
    *handle = fd;
    return Taken::Yes;
}

void Release(int handle)
{
    ::close(handle);
}

} // namespace devicelock
