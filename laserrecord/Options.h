// The command line of laserrecord: what to record from, where to, and how.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace laserrecord {

struct Options {
    int baud = 115200;
    int32_t segmentSize = 0; // set from the window's size when not given
    int32_t archives = 0;    // set from the window's ring when not given
    bool reconnect = true;
    QString settings; // the settings file whose [Ports] maps COM names; empty: lasermon's
    QString port;     // a COM name, a device path or tcp://HOST:PORT, as typed
    QString share;    // ADDRESS:PORT to offer the stream on; empty: no share
    QString base;     // the recording's name, as typed in the window's save dialog
};

constexpr int32_t kSmallestSegment = 4096;

// The result of reading the command line: options to run with, or a text to print and the exit
// status to leave with (help: 0 on standard output; usage error: 2 on standard error).
struct Parsed {
    std::optional<Options> options;
    QString text;
    int status = 0;
};

Parsed ParseOptions(const QStringList &arguments);

// The COM number PORT names ("COM5", any case), or 0 when PORT is a device path.
int ComNumber(const QString &port);

} // namespace laserrecord
