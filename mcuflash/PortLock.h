// The exclusive hold on a serial device that lasermon takes too: the device's advisory lock
// (DeviceLock), which every program that asks for it respects, root included. The serial component
// takes it before its port opens the device, so a port held elsewhere is never opened (its line
// settings never touched), and keeps it until the port is closed.
// Also tells a device that has really gone away from a read that merely found nothing.
#pragma once

#include <QString>

class PortLock {
public:
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // Takes the hold on the device at path; an error text (with the reason) when it cannot.
    QString Take(const QString &path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The held device has hung up or vanished (as opposed to having no bytes to give).
    bool DeviceGone() const;

private:
    int fd_ = -1;
    QString path_;
};
