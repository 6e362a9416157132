// The time axis of a loaded file, as the graph reads it: where its nodes' times come from (the
// times its recording kept: its wall-clock start, its line rate, the gaps; or, for a recording
// made without them, its nodes counted at the window's line rate, which the axis then says is
// assumed). The node times themselves are the loaded node store's. One owner: the window's view
// of a loaded file.
#pragma once

#include "NodeTimes.h"
#include "SegmentTime.h"

#include <QString>
#include <optional>

struct FileTime {
    double originMs = 0;       // second 0 of the axis: the entry's start
    double nodesPerSecond = 0; // what a fit of the time span assumes
    QString note;              // what the axis says of the times: where they come from

    // times: the loaded store's, holding what the recorded time gave its nodes (nothing when
    // time is none, and then the nodes are timed here by their count).
    static FileTime Of(const std::optional<segmenttime::SegmentTime> &time, NodeTimes &times, int windowBaud);
};
