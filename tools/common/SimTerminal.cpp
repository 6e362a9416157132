#include "SimTerminal.h"

#include "ComPorts.h"
#include "IniFile.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace simline {

volatile std::sig_atomic_t stopRequested = 0;

namespace {
void requestStop(int)
{
    stopRequested = 1;
}
} // namespace

void installStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void announce(const char *program, const char *settingsHint, bool registered, int com, const QString &device)
{
    if (!registered)
        std::fprintf(stderr, "%s: no --settings given; add this line to the section [Ports] of %s:\nCOM%d=%s\n",
                     program, settingsHint, com, qPrintable(device));
    std::printf("%s: COM%d = %s\n", program, com, qPrintable(device));
    std::fflush(stdout);
}

} // namespace simline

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
    // A write's bytes reach the read queue through the terminal's buffers, moved by the kernel
    // later (tens of milliseconds on a busy machine), and the read queue's count alone does not
    // see them. Polling the device side moves them there first, so the count includes them
    // (up to the read queue's size; what is beyond stays in the buffers behind a full queue).
    pollfd device{device_, POLLIN, 0};
    ::poll(&device, 1, 0);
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
