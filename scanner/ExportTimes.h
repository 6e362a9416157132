// The times of the bytes of an export that runs over several parts (archive entries, a raw
// file), for its time columns. The export's time 0 is its first byte. A part whose recording
// kept its time (SegmentTime) is timed by it, in UTC; a part without is counted at a line rate
// from where the part before it ended, and its UTC time is not known. The feeder tells each part
// before its bytes go to the export; formatting threads look parts up at the same time.
#pragma once

#include "SegmentTime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ExportTimes {
public:
    // baud: the line rate of parts without time.
    explicit ExportTimes(int baud) : baud_(baud) {}

    struct Part {
        int64_t byte = 0;                              // the export's byte where the part begins
        std::optional<segmenttime::SegmentTime> time;  // its recorded time, if any
        double utcAtZero = 0;                          // UTC ms of export time 0 (timed parts)
        // Counted parts: the export's byte from which they are counted, and its time in us (a
        // run of counted parts is counted from where the run begins, as one stream).
        int64_t countedFrom = 0;
        int64_t usAtCounted = 0;
        // Export time (ms) of the part's byte at offset, and its UTC ms (timed parts only).
        double MsOf(int64_t offset, int baud) const;
        std::optional<double> UtcOf(int64_t offset) const;
    };

    // The next part begins at the export's byte `byte`.
    void BeginPart(int64_t byte, std::optional<segmenttime::SegmentTime> time);
    // The part the export's byte belongs to; null before the first part.
    std::shared_ptr<const Part> PartAt(int64_t byte) const;
    int baud() const { return baud_; }
    // Whether some part so far had no recorded time.
    bool anyCounted() const;

private:
    const int baud_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<const Part>> parts_;
    std::optional<double> utcAtZero_;
};
