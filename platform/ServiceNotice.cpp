// A service's messages to systemd over sd_notify.
#include "ServiceNotice.h"

#ifdef LASERRECORD_SD_NOTIFY
#include <systemd/sd-daemon.h>
#endif

namespace servicenotice {

namespace {

// Without LASERRECORD_SD_NOTIFY at build time, the message is dropped. sd_notify's result is
// ignored, so a unit without NOTIFY_SOCKET is not an error.
void Notify(const QByteArray &message)
{
#ifdef LASERRECORD_SD_NOTIFY
    sd_notify(0, message.constData());
#else
    Q_UNUSED(message);
#endif
}

// A status line is one line.
QByteArray StatusLine(const QString &status)
{
    // sd_notify reads one assignment per line, so "a\nb" would send "b" as a line of its own; the
    // copy leaves the caller's text alone.
    return "STATUS=" + QString(status).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
}

} // namespace

void Ready(const QString &status)
{
    Notify("READY=1\n" + StatusLine(status));
}

void Status(const QString &status)
{
    Notify(StatusLine(status));
}

std::chrono::milliseconds WatchdogInterval()
{
#ifdef LASERRECORD_SD_NOTIFY
    uint64_t usec = 0;
    // The interval comes in microseconds and the division truncates: 30000000 becomes 30000 ms.
    // Only a positive result means the watchdog is on.
    if (sd_watchdog_enabled(0, &usec) > 0)
        return std::chrono::milliseconds(usec / 1000);
#endif
    return std::chrono::milliseconds(0);
}

void Watchdog()
{
    Notify("WATCHDOG=1");
}

void Stopping(const QString &status)
{
    Notify("STOPPING=1\n" + StatusLine(status));
}

} // namespace servicenotice
