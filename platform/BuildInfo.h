// The build date and time of the program, in the forms "Dec 16 2026" and "08:30:00".
#pragma once

#include <QString>

namespace buildinfo {
QString date();
QString time();
} // namespace buildinfo
