#include "PortLock.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#endif

PortLock::~PortLock()
{
    Release();
}

#ifdef Q_OS_UNIX

QString PortLock::Take(const QString &path)
{
    Release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return QString::fromLocal8Bit(std::strerror(error))
               + (error == EBUSY ? QStringLiteral("（串口已被其他程序独占）") : QString());
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("（串口已被其他程序占用）");
    }
    fd_ = fd;
    path_ = path;
    return QString();
}

void PortLock::Release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

bool PortLock::DeviceGone() const
{
    if (fd_ < 0)
        return true;
    if (!QFileInfo::exists(path_))
        return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#else

QString PortLock::Take(const QString &path)
{
    path_ = path;
    fd_ = 0;
    return QString();
}

void PortLock::Release()
{
    fd_ = -1;
}

// Without a way to ask the device, a failed read is taken as the device gone.
bool PortLock::DeviceGone() const
{
    return true;
}

#endif
