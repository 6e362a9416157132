/*
 * Chooses the axis origin and node rate from the recorded segment time when there is one and the
 * store already holds times. Otherwise it clears the store's times, rates the nodes at the
 * window's baud and, for a positive rate, sets times spaced 1000/rate ms. The note shown on the
 * axis says which source was used.
 */
#include "FileTime.h"

#include "TimeFit.h"

FileTime FileTime::Of(const std::optional<segmenttime::SegmentTime> &time, NodeTimes &times, int windowBaud)
{
    FileTime file;
    if (time && !times.empty()) {
        file.originMs = double(time->startUtcMs());
        file.nodesPerSecond = timefit::LineNodeRate(time->baud);
        file.note = QStringLiteral("开始 %1  %2 baud").arg(segmenttime::LocalText(time->startUtcMs())).arg(time->baud);
        return file;
    }
    file.nodesPerSecond = timefit::LineNodeRate(windowBaud);
    times.Clear();
    // A rate of 0 leaves the times empty and avoids a division by zero.
    if (file.nodesPerSecond > 0)
        times.Set(0, 0, 1000.0 / file.nodesPerSecond, false);
    file.note = QStringLiteral("文件未记录时间：按 %1 baud 估算").arg(windowBaud);
    return file;
}
