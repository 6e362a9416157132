// The command line of laserflash: the two images, the ports, and how the upgrade runs.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace laserflash {

// Exit status.
constexpr int kAllVerified = 0; // every port upgraded (verified unless --no-verify)
constexpr int kSomeFailed = 1;  // at least one port failed
constexpr int kUsage = 2;       // usage error or a refused image; no port touched

struct Options {
    int baudIndex = 0;    // the upgrade rate, an index of the window's list ("auto" first)
    bool verify = true;   // read the FLASH back and compare it
    bool crystal = false; // verify the crystal oscillator
    QString settings;     // mcuflash's settings file; empty: the one of mcuflash beside this program
    QString xdata;
    QString flash;
    QStringList ports; // as typed
};

// Options to run with, or a text to print and the status to leave with (help: 0 on standard
// output; usage error: 2 on standard error).
struct Parsed {
    std::optional<Options> options;
    QString text;
    int status = 0;
};

Parsed ParseOptions(const QStringList &arguments);

} // namespace laserflash
