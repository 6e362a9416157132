#include "TimeFit.h"

#include <algorithm>
#include <cmath>

namespace timefit {

namespace {

constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr int kBytesPerPacket = 3;

} // namespace

int ZoomFor(double nodesPerSecond, int plotWidth, double seconds, int mostMagnified, int leastMagnified, int fallback)
{
    if (!(nodesPerSecond > 0) || plotWidth <= 0 || !(seconds > 0))
        return fallback;
    // plotWidth * 2^z = nodesPerSecond * seconds, nearest z on a log scale.
    const double z = std::log2(nodesPerSecond * seconds / double(plotWidth));
    return std::clamp(int(std::lround(z)), mostMagnified, leastMagnified);
}

double LineNodeRate(int baud)
{
    return baud > 0 ? double(baud) / (kBitsPerByte * kBytesPerPacket) : 0.0;
}

} // namespace timefit
