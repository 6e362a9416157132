// Why a command-line program could not open a serial port, in a few English words a technician
// can act on: the device is missing, is not a serial device, is in use (and by which process,
// when the system tells), or may not be opened by this user; and which other processes have a
// device open.
#pragma once

#include <QString>
#include <QStringList>

namespace portopen {

// The reason for errno value error met opening device.
QString PortOpenFailure(const QString &device, int error);

// The process that holds device open ("pid 123 (lasermon)"), found through the system's table
// of file locks and, failing that, the open files of the processes this user may see; empty
// when none is found.
QString DeviceHolder(const QString &device);

// Every other process this user may look into that has device open, as "pid 123 (cat)"; a lock
// is not needed for this (a program that just opens the device is found too).
QStringList DeviceOpeners(const QString &device);

} // namespace portopen
