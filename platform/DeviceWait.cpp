// Waits on handles over poll and ppoll.
#include "DeviceWait.h"

#include <cassert>
#include <poll.h>

namespace devicewait {

namespace {

// Poll reports these in revents even when they were not asked for; any of them counts as a
// hang-up.
constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

} // namespace

int Wait(Watch *watches, int count, std::chrono::nanoseconds timeout)
{
    assert(count <= 8);
    pollfd waits[8];
    for (int i = 0; i < count; ++i)
        waits[i] = {watches[i].handle, short(watches[i].forInput ? POLLIN : 0), 0};
    int woken;
    if (timeout < std::chrono::nanoseconds(0)) {
        woken = ::poll(waits, nfds_t(count), -1);
    } else {
        // Splits the duration into seconds and nanoseconds: 1.5 s gives {1, 500000000}; zero
        // checks once without waiting.
        const timespec wait{time_t(timeout.count() / 1000000000), long(timeout.count() % 1000000000)};
        woken = ::ppoll(waits, nfds_t(count), &wait, nullptr);
    }
    for (int i = 0; i < count; ++i) {
        // On a timeout or an error revents is not read, so every watch shows as not woken.
        const short events = woken > 0 ? waits[i].revents : short(0);
        watches[i].readable = (events & POLLIN) != 0;
        watches[i].hungUp = (events & kHangUp) != 0;
    }
    return woken;
}

bool HungUp(int handle)
{
    pollfd p{handle, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & kHangUp) != 0;
}

bool WaitWritable(int handle, int timeoutMs)
{
    pollfd p{handle, POLLOUT, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace devicewait
