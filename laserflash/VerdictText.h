// The verdict of one board as laserflash prints it: the run's own English text and the time
// since the run started.
#pragma once

#include "UpgradeRun.h"

#include <QString>

namespace laserflash {

// The verdict of one board on one line, without its port name: "verified ...", "upgraded, NOT
// verified ..." or "FAILED at ...", then "(12.3 s)".
QString VerdictLine(const UpgradeVerdict &verdict);

} // namespace laserflash
