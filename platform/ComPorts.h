// Serial ports are named COM1..COM99 in every text the user sees. On this platform a name
// stands for a device path by a fixed rule, unless the settings file names the device in its
// section "Ports" (for example "COM3=/dev/ttyUSB0"); simulators register their pseudo terminals
// that way.
//
//   COM1..COM4    /dev/ttyS0..ttyS3     (built-in UARTs)
//   COM5..COM20   /dev/ttyUSB0..ttyUSB15 (USB serial adapters)
//   COM21..COM36  /dev/ttyACM0..ttyACM15 (USB modems and CDC devices)
//   COM37..COM99  no device unless the settings file names one
#pragma once

#include <QString>

class IniFile;

namespace comports {

constexpr int kFirst = 1;
constexpr int kLast = 99;

// The device of COMn by the fixed rule alone; empty when the rule names none.
QString ruleDevice(int number);
// The device of COMn: the settings file's "Ports" entry if it has one, else the rule.
QString devicePath(int number, const IniFile &settings);
// Registers a device for COMn in the settings file; false if the file cannot be written.
bool registerDevice(int number, const QString &device, IniFile &settings);
// Removes the registration again, its line and all (used by simulators when they stop).
bool unregisterDevice(int number, IniFile &settings);

} // namespace comports
