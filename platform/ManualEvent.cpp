/*
 * Pairs an eventfd with an atomic flag, both changed under one mutex, so set() and reset() cannot
 * interleave and leave the two disagreeing.
 */
#include "ManualEvent.h"

#include <cerrno>
#include <cstdint>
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
    const std::lock_guard<std::mutex> guard(lock_);
    set_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ManualEvent::reset()
{
    const std::lock_guard<std::mutex> guard(lock_);
    set_.store(false, std::memory_order_release);
    uint64_t count = 0;
    // One read takes the counter back to zero, so one reset clears any number of sets; EAGAIN when
    // it is already zero is harmless.
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool ManualEvent::isSet() const
{
    return set_.load(std::memory_order_acquire);
}
