// The run's steps, what the device's memory holds and the verdict, in laserflash's English.
// The window says the same in Chinese (UpgradeRun.h); the facts come from the run alike.
#pragma once

#include "UpgradeRun.h"

#include <QString>

namespace laserflash {

QString StepText(UpgradeStep step);
// One clause: what this run has left in the device's memory, and whether it must be upgraded again.
QString MemoryText(const DeviceMemory &memory);
// The verdict of one board on one line, without its port name: "verified ...", "upgraded, NOT
// verified ..." or "FAILED at ...".
QString VerdictLine(const UpgradeVerdict &verdict);

} // namespace laserflash
