// The time of a loaded file's nodes, as the graph reads it: the times its recording kept (its
// wall-clock start, its line rate, the gaps), or, for a recording made without them, its nodes
// counted at the window's line rate, which the axis then says is assumed. One owner: the
// window's view of a loaded file.
#pragma once

#include "NodeTimes.h"
#include "SegmentTime.h"

#include <QString>
#include <optional>

struct FileTime {
    NodeTimes times;
    double originMs = 0;       // second 0 of the axis: the entry's start
    double nodesPerSecond = 0; // what a fit of the time span assumes
    QString note;              // what the axis says of the times: where they come from

    // times holds what the recorded time gave the nodes (nothing when time is none).
    static FileTime Of(const std::optional<segmenttime::SegmentTime> &time, NodeTimes times, int windowBaud);
};
