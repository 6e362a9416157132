/*
 * Converts a line rate into the time one byte takes, chains byte end times so each byte follows
 * the one before it, and maps the protocol's baud indexes to rates through one table.
 */
#include "LinePacer.h"

#include <algorithm>
#include <array>

namespace loadersim {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kBitsPerByte = 10;
constexpr std::array<int64_t, 9> kRates = {0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

LinePacer::LinePacer(int64_t baud)
{
    SetBaud(baud);
}

void LinePacer::SetBaud(int64_t baud)
{
    // 9600 baud gives 10 * 1e9 / 9600 = 1041666 ns per byte; a rate below 1, such as 0 for auto,
    // is divided as 1.
    byteNs_ = kBitsPerByte * kNsPerSecond / std::max<int64_t>(baud, 1);
}

int64_t LinePacer::Next(int64_t ready)
{
    lastEnd_ = std::max(ready, lastEnd_) + byteNs_;
    return lastEnd_;
}

int64_t BaudOfIndex(int index)
{
    return index > 0 && index < int(kRates.size()) ? kRates[size_t(index)] : 0;
}

int IndexOfBaud(int64_t baud)
{
    const auto found = std::find(kRates.begin() + 1, kRates.end(), baud);
    return found == kRates.end() ? -1 : int(found - kRates.begin());
}

} // namespace loadersim
