/*
 * Keeps one line-time origin that moves forward by each sent byte's share of a second; allowance
 * and waitNs measure now against it, first pulling it up so that no more than burstNs of unused
 * time is ever owed.
 */
#include "Pacer.h"

#include <algorithm>

namespace scannersim {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

} // namespace

Pacer::Pacer(int64_t bytesPerSecond, int64_t burstNs, int64_t start)
    : bytesPerSecond_(std::max<int64_t>(bytesPerSecond, 1)), burstNs_(burstNs), origin_(start)
{
}

int64_t Pacer::allowance(int64_t now)
{
    origin_ = std::max(origin_, now - burstNs_); // unused line time beyond a burst is lost
    return std::max<int64_t>(now - origin_, 0) * bytesPerSecond_ / kNsPerSecond;
}

void Pacer::sent(int64_t bytes)
{
    origin_ += bytes * kNsPerSecond / bytesPerSecond_;
}

int64_t Pacer::waitNs(int64_t now)
{
    // One byte's time is rounded up: at 11520 bytes/s, (1000000000 + 11519) / 11520 = 86806 ns, so
    // the wait never ends before a whole byte is due.
    const int64_t oneByteAt = std::max(origin_, now - burstNs_) + (kNsPerSecond + bytesPerSecond_ - 1) / bytesPerSecond_;
    return std::max<int64_t>(oneByteAt - now, 0);
}

void Pacer::setBytesPerSecond(int64_t bytesPerSecond)
{
    bytesPerSecond_ = std::max<int64_t>(bytesPerSecond, 1);
}

} // namespace scannersim
