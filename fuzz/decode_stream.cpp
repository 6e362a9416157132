// The scanner's stream decoder on any bytes: distance packets and "#CART" event records mixed.
// The first two input bytes choose the node capacity (a full array or a short one, so the
// capacity limit is crossed too) and the largest distance kept; the rest is the stream.
#include "LaserNode.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int length = int(size - 2);
    const int capacity = data[0] < 0x80 ? length : data[0] & 0x0F;
    const int disMax = data[1] * 128;
    // The array is exactly as large as the capacity, so a write past it is a sanitizer report.
    std::vector<LaserNode> nodes(static_cast<size_t>(capacity));
    const TLaserDecode decoder;
    const int count = decoder.Decode(nodes.data(), capacity, data + 2, length, disMax);
    if (count < 0 || count > capacity)
        std::abort();
    for (int i = 0; i < count; ++i) {
        const LaserNode &node = nodes[size_t(i)];
        const bool distance = node.kind == kDistanceNodeKind && node.dist <= disMax && node.laser < 8;
        const bool event = node.kind >= 0xE0 && node.kind <= 0xFF && node.laser == 0;
        if (!distance && !event)
            std::abort();
    }
    return 0;
}
