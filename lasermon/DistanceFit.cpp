/*
 * Finds the far end of the distances in a run of nodes. It samples at most kMaxSamples of them
 * with an even stride, keeps only nodes that pass HasOwnDistance, and picks the kFarPercentile
 * rank with nth_element. FitScale turns that far end into a pixel scale clamped to the caller's
 * limits, or 0 when no node has a distance.
 */
#include "DistanceFit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace distancefit {

namespace {

// At most this many distances are ranked; a longer run is sampled evenly.
constexpr int kMaxSamples = 200000;
constexpr int kFirstEventKind = 224;
constexpr int kLastEventKind = 255;
constexpr int kLastDrawableKind = 5759;

bool HasOwnDistance(const LaserNode &node)
{
    const int kind = node.kind;
    // Distances of 0 or less, kinds 224 to 255 and kinds above 5759 are skipped.
    return node.dist > 0 && kind <= kLastDrawableKind && (kind < kFirstEventKind || kind > kLastEventKind);
}

} // namespace

int FarDistance(const NodeStore &nodes, int first, int count)
{
    if (count <= 0)
        return 0;
    // The stride rounds up: 450000 nodes give stride 3 and 150000 samples, and up to 200000 nodes
    // the stride is 1. int64_t keeps the sum from overflowing int.
    const int stride = int((int64_t(count) + kMaxSamples - 1) / kMaxSamples); // at most kMaxSamples samples
    std::vector<int> dists;
    dists.reserve(size_t(std::min(count, kMaxSamples)));
    for (int i = 0; i < count; i += stride) {
        if (const LaserNode node = nodes[first + i]; HasOwnDistance(node))
            dists.push_back(node.dist);
    }
    if (dists.empty())
        return 0;
    // The rank rounds down. With 1000 distances it is floor(999×0.995) = 994, the 995th smallest.
    // nth_element leaves only that element in its sorted place.
    const auto rank = size_t(double(dists.size() - 1) * kFarPercentile);
    std::nth_element(dists.begin(), dists.begin() + std::ptrdiff_t(rank), dists.end());
    return dists[rank];
}

float FitScale(const NodeStore &nodes, int first, int count, int plotHeight, float minScale, float maxScale)
{
    const int far = FarDistance(nodes, first, count);
    if (far <= 0)
        return 0;
    // For a 400-pixel plot and a far end of 2000: 400×0.85/2000 = 0.17, then clamped.
    const double scale = double(plotHeight) * kFillShare / double(far);
    return float(std::clamp(scale, double(minScale), double(maxScale)));
}

} // namespace distancefit
