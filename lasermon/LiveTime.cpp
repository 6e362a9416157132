/*
 * Turns the chunks the live loop reads into node times. Received and NotDecoded queue a tick's
 * chunks, then EndTick places them on an unwrapped millisecond clock and writes them into the
 * borrowed NodeTimes. A node's time is set only after a gap, when no time is counted yet, or when
 * the counted time drifts past kLateMs. SecondsAt reads these times against the start of the first
 * decoded chunk.
 */
#include "LiveTime.h"

#include <algorithm>
#include <cmath>

using segmenttime::kBitsPerByte;
using segmenttime::kBytesPerPacket;

void LiveTime::Connect(int baud)
{
    // A non-positive baud gives 0 ms per byte, so each chunk starts where it ends.
    msPerByte_ = baud > 0 ? 1000.0 * kBitsPerByte / baud : 0;
    tick_.clear();
    lineEnd_.reset();
    interrupted_ = true;
}

void LiveTime::Received(int bytes, int64_t firstNode, int count, std::optional<uint32_t> arrived)
{
    tick_.push_back({bytes, firstNode, count, arrived});
}

void LiveTime::NotDecoded(int bytes, std::optional<uint32_t> arrived)
{
    tick_.push_back({bytes, 0, -1, arrived});
}

void LiveTime::Clear()
{
    origin_.reset();
    interrupted_ = true;
}

std::vector<double> LiveTime::ChunkEnds(uint32_t tick) const
{
    std::vector<double> ends(tick_.size());
    double next = clockMs_; // where the chunk after this one begins
    // Walks back from the tick: with clockMs_ at 1000, no arrival times and 1 ms per byte, two
    // 10-byte chunks end at 990 and 1000.
    for (size_t i = tick_.size(); i-- > 0;) {
        const Chunk &chunk = tick_[i];
        double end = next;
        if (chunk.arrived)
            end = clockMs_ - std::max(0, int32_t(tick - *chunk.arrived)); // never after the tick
        ends[i] = end;
        next = end - chunk.bytes * msPerByte_;
    }
    return ends;
}

void LiveTime::EndTick(uint32_t tick)
{
    // The unsigned difference spans a wrap of the counter; the first tick only sets lastTick_.
    clockMs_ += lastTick_ ? double(uint32_t(tick - *lastTick_)) : 0;
    lastTick_ = tick;
    if (tick_.empty())
        return;
    const std::vector<double> ends = ChunkEnds(tick);
    const double msPerNode = kBytesPerPacket * msPerByte_;
    for (size_t i = 0; i < tick_.size(); ++i) {
        const Chunk &chunk = tick_[i];
        double at = ends[i] - chunk.bytes * msPerByte_;
        if (lineEnd_) {
            if (at - *lineEnd_ > kLateMs)
                interrupted_ = true;
            at = std::max(at, *lineEnd_);
        }
        if (chunk.count < 0) {
            interrupted_ = true;
        } else if (chunk.count > 0) {
            if (!origin_)
                origin_ = at;
            const std::optional<double> counted = times_.TimeOf(chunk.firstNode);
            // Otherwise the time already counted stands unchanged.
            if (interrupted_ || !counted || std::abs(*counted - at) > kLateMs)
                times_.Set(chunk.firstNode, at, msPerNode, interrupted_ && counted.has_value());
            interrupted_ = false;
        }
        lineEnd_ = at + chunk.bytes * msPerByte_;
    }
    tick_.clear();
}

std::optional<double> LiveTime::SecondsAt(int64_t node) const
{
    const std::optional<double> ms = times_.TimeOf(node);
    if (!ms || !origin_)
        return std::nullopt;
    return (*ms - *origin_) / 1000.0;
}
