// The kill points of the recorder's crash tests.
#include "KillPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace killpoint {

namespace {

struct Target {
    std::string point;
    long remaining = 0;
};

Target ReadTarget()
{
    Target target;
    const char *value = std::getenv("LASERMON_KILL_AT");
    if (!value || !*value)
        return target;
    const std::string text(value);
    const auto colon = text.find(':');
    target.point = text.substr(0, colon);
    // Without a colon the point fires on its first reach. A count of 0, a negative count or one
    // that does not parse leaves remaining at 0 or below, so the point never fires.
    target.remaining = colon == std::string::npos ? 1 : std::strtol(text.c_str() + colon + 1, nullptr, 10);
    return target;
}

std::function<void(const char *)> &Hook()
{
    static std::function<void(const char *)> hook;
    return hook;
}

} // namespace

void SetHook(std::function<void(const char *point)> hook)
{
    Hook() = std::move(hook);
}

void Reach(const char *point)
{
    if (Hook())
        Hook()(point);
    // The hook is called before this, even without the variable. The variable is read once, at the
    // first point reached.
    static Target target = ReadTarget();
    if (target.remaining <= 0 || target.point != point)
        return;
    // Only reaches of the named point count down.
    if (--target.remaining == 0) {
#ifdef SIGKILL
        std::raise(SIGKILL);
#endif
        // abort stops the process where SIGKILL is not defined or raise returns.
        std::abort();
    }
}

} // namespace killpoint
