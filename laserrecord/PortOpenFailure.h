// Why laserrecord could not open a serial port, in a few English words a technician can act
// on: the device is missing, is not a serial device, is in use (and by which process, when the
// system tells), or may not be opened by this user.
#pragma once

#include <QString>

namespace laserrecord {

// The reason for errno value error met opening device.
QString PortOpenFailure(const QString &device, int error);

// The process that holds device open ("pid 123 (lasermon)"), found through the system's table
// of file locks and, failing that, the open files of the processes this user may see; empty
// when none is found.
QString DeviceHolder(const QString &device);

} // namespace laserrecord
