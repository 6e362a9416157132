// The port list of the terminal: the system's serial ports (device names such as ttyUSB0,
// sorted alphabetically without regard to case) followed by the ports the settings file adds.
#pragma once

#include <QStringList>
#include <functional>

// Lists the system's serial ports; the window is given one, tests give their own.
using PortLister = std::function<QStringList()>;

// The serial ports the system knows of, sorted.
QStringList SystemSerialPorts();
// The name under which port (a device path or name) is listed: the system's name of a device
// in /dev that the system lists (/dev/ttyUSB0 is ttyUSB0), otherwise port as it is.
QString ListedPortName(const QString &port, const QStringList &system);
// The system's ports, then the configured ones that are not among them, in their order.
QStringList MergePortLists(const QStringList &system, const QStringList &configured);
