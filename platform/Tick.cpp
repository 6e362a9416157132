#include "Tick.h"

#include <atomic>
#include <chrono>

namespace {

// The manual clock, when one is in force. Plain values rather than a pointer to the ManualTick,
// so a thread that reads the tick while the clock goes out of force never reaches a dead object.
std::atomic<bool> manualInForce{false};
std::atomic<uint32_t> manualValue{0};

uint32_t systemNow()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

namespace tick {

uint32_t now()
{
    return manualInForce.load(std::memory_order_acquire) ? manualValue.load(std::memory_order_acquire) : systemNow();
}

} // namespace tick

ManualTick::ManualTick(uint32_t start)
{
    manualValue.store(start, std::memory_order_release);
    manualInForce.store(true, std::memory_order_release);
}

ManualTick::~ManualTick()
{
    manualInForce.store(false, std::memory_order_release);
}

uint32_t ManualTick::now() const
{
    return manualValue.load(std::memory_order_acquire);
}

void ManualTick::advance(uint32_t ms)
{
    manualValue.fetch_add(ms, std::memory_order_acq_rel);
}
