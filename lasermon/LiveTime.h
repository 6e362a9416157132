// The one owner of the live view's time: which time each live node stands for. The live loop
// tells it every chunk it read in a tick (decoded into which nodes, or not decoded: paused, the
// settings page) and then the tick's clock; a connect, a lost device and a cleared array are
// told too. The chunks of a tick end when the tick reads them, each byte before that at the
// line's rate, never before the bytes of the tick before (times never go backwards).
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
    // decoded (then nothing stands for its time).
    void Received(int bytes, int64_t firstNode, int count);
    void NotDecoded(int bytes);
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
    };

    double msPerByte_ = 0;
    NodeTimes &times_;
    std::vector<Chunk> tick_;       // the chunks read since the last tick
    std::optional<uint32_t> lastTick_;
    double clockMs_ = 0;            // the tick clock, unwrapped
    std::optional<double> lineEnd_; // when the last byte received ended, by the line's rate
    std::optional<double> origin_;
    bool interrupted_ = false;
};
