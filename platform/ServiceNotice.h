// Telling systemd what laserrecord is doing, for a unit of Type=notify (sd_notify): ready once
// the ring is taken and the port open, a status line with what the status line says, a watchdog
// keep-alive only while the recording's storing makes progress, and stopping. Built over
// libsystemd where it is found at build time; without it, or outside such a unit (no
// NOTIFY_SOCKET), every call does nothing.
#pragma once

#include <QString>
#include <chrono>

namespace servicenotice {

void Ready(const QString &status);
void Status(const QString &status);
// The interval at which the service manager wants a keep-alive; zero when it wants none.
std::chrono::milliseconds WatchdogInterval();
void Watchdog();
void Stopping(const QString &status);

} // namespace servicenotice
