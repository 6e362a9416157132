#include "SimTerminal.h"

#include "ComPorts.h"
#include "IniFile.h"

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

SimTerminal::~SimTerminal()
{
    if (master_ >= 0)
        ::close(master_);
    if (device_ >= 0)
        ::close(device_);
}

bool SimTerminal::open()
{
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &device_, name, &raw, nullptr) != 0)
        return false;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(device_, F_SETFD, FD_CLOEXEC);
    path_ = QString::fromLocal8Bit(name);
    return true;
}

int SimTerminal::held() const
{
    int count = 0;
    return ioctl(device_, FIONREAD, &count) == 0 ? count : 0;
}

void SimTerminal::pause10ms()
{
    usleep(10000);
}

PortRegistration::PortRegistration(QString program, QString settings, int com)
    : program_(std::move(program)), settings_(std::move(settings)), com_(com)
{
}

bool PortRegistration::add(const QString &device)
{
    IniFile ini(settings_);
    registered_ = comports::registerDevice(com_, device, ini);
    return registered_;
}

PortRegistration::~PortRegistration()
{
    if (!registered_)
        return;
    IniFile ini(settings_);
    if (!comports::unregisterDevice(com_, ini))
        std::fprintf(stderr, "%s: could not remove COM%d from %s\n", qPrintable(program_), com_,
                     qPrintable(settings_));
}
