// The texts that tell the user why a serial port could not be had: the design's own text first,
// then, below it, what the program knows more (the port, its device, the system's reason, the
// valid range of port numbers).
#pragma once

#include <QString>

namespace portmessages {

// "Open Serial Port Failed!" and below it the port, its device and the system's reason for
// error (an errno value). device is empty when no device belongs to the port.
QString OpenFailed(int port, const QString &device, int error);
// "串口输入有误!" and below it what a port name must look like, or the valid range when the
// text names a port number outside it.
QString BadPortName(const QString &text);

} // namespace portmessages
