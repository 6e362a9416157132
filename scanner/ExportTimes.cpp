/*
 * Keeps an export's parts in the order they begin and times any byte of them: a timed part through
 * its recorded time shifted by the export's UTC origin, a counted part through the line rate from
 * the start of its run. BeginPart must come in ascending byte order, because PartAt searches
 * parts_ by byte. Both take lock_, and a stored part is never changed, so a part handed out stays
 * usable after the lock is released.
 */
#include "ExportTimes.h"

#include <algorithm>
#include <cmath>

double ExportTimes::Part::MsOf(int64_t offset, int baud) const
{
    if (time)
        return time->UtcOf(offset) - utcAtZero;
    // Counted time is the run's start in microseconds plus the bits sent since countedFrom divided
    // by the line rate, converted from microseconds to milliseconds.
    return (double(usAtCounted) + double(byte + offset - countedFrom) * 1e6 * segmenttime::kBitsPerByte / baud) / 1000.0;
}

std::optional<double> ExportTimes::Part::UtcOf(int64_t offset) const
{
    if (!time)
        return std::nullopt;
    return time->UtcOf(offset);
}

void ExportTimes::BeginPart(int64_t byte, std::optional<segmenttime::SegmentTime> time)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto part = std::make_shared<Part>();
    part->byte = byte;
    // The part before ends where this one begins.
    const std::shared_ptr<const Part> before = parts_.empty() ? nullptr : parts_.back();
    const double msAtStart = before ? before->MsOf(byte - before->byte, baud_) : 0;
    if (time && !time->marks.empty()) {
        // The first timed part fixes the UTC of export time 0 as its start UTC minus its own
        // export time, and every later timed part reuses that origin.
        if (!utcAtZero_)
            utcAtZero_ = double(time->startUtcMs()) - msAtStart;
        part->utcAtZero = *utcAtZero_;
        part->time = std::move(time);
    } else if (before && !before->time) {
        part->countedFrom = before->countedFrom;
        part->usAtCounted = before->usAtCounted;
    } else {
        part->countedFrom = byte;
        // Any other counted part starts a new run here, at the export time where the part before
        // ended, or 0 for the first part.
        part->usAtCounted = std::llround(msAtStart * 1000.0);
    }
    parts_.push_back(std::move(part));
}

std::shared_ptr<const ExportTimes::Part> ExportTimes::PartAt(int64_t byte) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // upper_bound finds the first part that begins after byte, so the part before it is the one
    // that holds byte.
    const auto after = std::upper_bound(parts_.begin(), parts_.end(), byte,
                                        [](int64_t b, const std::shared_ptr<const Part> &p) { return b < p->byte; });
    return after == parts_.begin() ? nullptr : *(after - 1);
}

bool ExportTimes::anyCounted() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(parts_.begin(), parts_.end(), [](const auto &p) { return !p->time; });
}
