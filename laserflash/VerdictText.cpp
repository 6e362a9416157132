/*
 * Appends the seconds since start, one decimal: 12345 ms gives "(12.3 s)".
 */
#include "VerdictText.h"

namespace laserflash {

QString VerdictLine(const UpgradeVerdict &verdict)
{
    return QStringLiteral("%1 (%2 s)")
        .arg(verdict.Text(upgradetexts::Language::English), QString::number(double(verdict.sinceStartMs) / 1000.0, 'f', 1));
}

} // namespace laserflash
