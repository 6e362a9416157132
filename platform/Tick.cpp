#include "Tick.h"

#include <chrono>

namespace {

TickSource *installed = nullptr;

uint32_t systemNow()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

namespace tick {

uint32_t now()
{
    return installed ? installed->now() : systemNow();
}

void install(TickSource *source)
{
    installed = source;
}

} // namespace tick

ManualTick::ManualTick(uint32_t start) : value_(start)
{
    tick::install(this);
}

ManualTick::~ManualTick()
{
    tick::install(nullptr);
}
