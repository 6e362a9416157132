#include "BuildInfo.h"

namespace buildinfo {

QString date()
{
    // __DATE__ pads a one-digit day with a blank ("Dec  6 2026"); show a single blank.
    return QString::fromLatin1(__DATE__).simplified();
}

QString time()
{
    return QString::fromLatin1(__TIME__);
}

} // namespace buildinfo
