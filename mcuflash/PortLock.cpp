/*
 * Keeps a serial device's advisory lock through devicelock: Take drops any earlier hold before
 * locking the new path, and DeviceGone checks the held path and descriptor.
 */
#include "PortLock.h"

#include "DeviceLock.h"
#include "DeviceWait.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

PortLock::~PortLock()
{
    Release();
}

QString PortLock::Take(const QString &path)
{
    Release();
    int fd = -1;
    const devicelock::Taken taken = devicelock::Take(path, &fd);
    if (taken == devicelock::Taken::NotOpened) {
        // errno is saved before other calls can change it; EBUSY adds a note that another program
        // holds the port exclusively.
        const int error = errno;
        return QString::fromLocal8Bit(std::strerror(error))
               + (error == EBUSY ? QStringLiteral("（串口已被其他程序独占）") : QString());
    }
    if (taken == devicelock::Taken::HeldElsewhere)
        return QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("（串口已被其他程序占用）");
    fd_ = fd;
    path_ = path;
    return QString();
}

void PortLock::Release()
{
    if (fd_ < 0)
        return;
    devicelock::Release(fd_);
    fd_ = -1;
}

bool PortLock::DeviceGone() const
{
    if (fd_ < 0)
        return true;
    if (!QFileInfo::exists(path_))
        return true;
    return devicewait::HungUp(fd_);
}
