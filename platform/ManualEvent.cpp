#include "ManualEvent.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

ManualEvent::ManualEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ManualEvent::~ManualEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ManualEvent::set()
{
    // The counter only grows, so the event stays readable until reset() drains it.
    const uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ManualEvent::reset()
{
    uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool ManualEvent::isSet() const
{
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
