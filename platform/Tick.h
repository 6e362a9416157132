// The millisecond tick count the programs measure time with (rates, elapsed times). Tests
// install a ManualTick and move time themselves instead of sleeping.
#pragma once

#include <cstdint>

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual uint32_t now() = 0;
};

namespace tick {
// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
uint32_t now();
void install(TickSource *source); // nullptr puts the system clock back
} // namespace tick

// A clock that moves only when told; installs itself for its lifetime.
class ManualTick : public TickSource {
public:
    explicit ManualTick(uint32_t start = 0);
    ~ManualTick() override;
    uint32_t now() override { return value_; }
    void advance(uint32_t ms) { value_ += ms; }

private:
    uint32_t value_;
};
