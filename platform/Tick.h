// The millisecond tick count the programs measure time with (rates, elapsed times, when bytes
// arrived). Tests install a ManualTick and move time themselves instead of sleeping. Any thread
// may read the tick, a manual one too.
#pragma once

#include <cstdint>

namespace tick {
// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
uint32_t now();
} // namespace tick

// A clock that moves only when told; in force for its lifetime (one at a time).
class ManualTick {
public:
    explicit ManualTick(uint32_t start = 0);
    ~ManualTick();
    ManualTick(const ManualTick &) = delete;
    ManualTick &operator=(const ManualTick &) = delete;
    uint32_t now() const;
    void advance(uint32_t ms);
};
