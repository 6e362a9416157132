// The one owner of the live view's time: which time each live node stands for. The live loop
// tells it every chunk it read in a tick (decoded into which nodes, or not decoded: paused, the
// settings page), with when the chunk's last byte arrived, and then the tick's clock; a connect,
// a lost device and a cleared array are told too. A chunk ends when its last byte arrived (a
// chunk without that time: where the next begins, the tick's last when the tick reads it), each
// byte before that at the line's rate, never before the bytes of the chunk before (times never
// go backwards). So a tick that comes late does not move the times of what it reads.
//
// A stretch not decoded, and bytes that came later than the line allows by more than
// kLateMs, are gaps in the node times (see NodeTimes); the nodes of one steady stream are timed
// by their count. Times read in seconds from the first node the array held since it was last
// emptied, so a paused view keeps its labels whatever arrives meanwhile. The node times it sets
// are the node store's (the store drops them with its nodes and empties them with itself); this
// keeps the clock that sets them. No widgets.
#pragma once

#include "NodeTimes.h"
#include "SegmentTime.h"

#include <cstdint>
#include <optional>
#include <vector>

class LiveTime {
public:
    // times: where the nodes' times go (the live node store's); it outlives this.
    explicit LiveTime(NodeTimes &times) : times_(times) {}

    // Later than the line allows by more than this is a gap; less is the jitter of the ticks.
    static constexpr double kLateMs = segmenttime::kLateMs;

    // A connection at baud opened: what comes first on it follows a gap (the nodes of an earlier
    // connection, when the array still holds them, keep their times).
    void Connect(int baud);
    // A chunk of bytes read in this tick: decoded into count nodes from firstNode on, or not
    // decoded (then nothing stands for its time); arrived: when its last byte arrived, on the
    // tick clock.
    void Received(int bytes, int64_t firstNode, int count, std::optional<uint32_t> arrived = std::nullopt);
    void NotDecoded(int bytes, std::optional<uint32_t> arrived = std::nullopt);
    // The tick that read the chunks since the last one, on the millisecond tick clock.
    void EndTick(uint32_t tick);
    // Nothing was decoded for a while that no chunk tells (a lost device, a cleared array): the
    // next nodes start after a gap.
    void Interrupt() { interrupted_ = true; }
    // The store was emptied (and its times with it): its first data is second 0 again.
    void Clear();

    // Seconds of a node from the array's first data; nothing when not known.
    std::optional<double> SecondsAt(int64_t node) const;
    const NodeTimes &times() const { return times_; }
    // Milliseconds on the tick clock of second 0 (the array's first data).
    double originMs() const { return origin_.value_or(0); }

private:
    struct Chunk {
        int bytes;
        int64_t firstNode;
        int count; // -1: not decoded
        std::optional<uint32_t> arrived;
    };
    // Where each chunk of the tick now ending at `tick` ends, on the unwrapped tick clock.
    std::vector<double> ChunkEnds(uint32_t tick) const;

    double msPerByte_ = 0;
    NodeTimes &times_;
    std::vector<Chunk> tick_;       // the chunks read since the last tick
    std::optional<uint32_t> lastTick_;
    double clockMs_ = 0;            // the tick clock, unwrapped
    std::optional<double> lineEnd_; // when the last byte received ended, by the line's rate
    std::optional<double> origin_;
    bool interrupted_ = false;
};
