/*
 * Keeps the anchors in a vector sorted by node, which holds only because Set is never given a node
 * before the last anchor's. Set appends or replaces the last anchor, AnchorAt finds the anchor in
 * force by binary search, and TimeOf counts on from it; GapsIn and DropBefore read and trim the
 * same list.
 */
#include "NodeTimes.h"

#include <algorithm>

void NodeTimes::Set(int64_t node, double ms, double msPerNode, bool gap)
{
    Anchor anchor{node, ms, msPerNode, 0};
    if (gap) {
        const std::optional<double> counted = TimeOf(node);
        // TimeOf runs before the push, so it counts from the previous anchor. For example, a
        // counted 100 ms and an arrival at 130 ms give a gap of 30; with no anchor before it, the
        // gap is 0.
        anchor.gapMs = counted ? std::max(0.0, ms - *counted) : 0;
    }
    if (!anchors_.empty() && anchors_.back().node == node) {
        // The larger gap survives, so a later Set at the same node without a gap keeps the gap
        // found earlier.
        anchor.gapMs = std::max(anchor.gapMs, anchors_.back().gapMs);
        anchors_.back() = anchor;
        return;
    }
    anchors_.push_back(anchor);
}

const NodeTimes::Anchor *NodeTimes::AnchorAt(int64_t node) const
{
    const auto after = std::upper_bound(anchors_.begin(), anchors_.end(), node,
                                        [](int64_t n, const Anchor &a) { return n < a.node; });
    // upper_bound finds the first anchor after node, so an anchor at node itself is the one in
    // force.
    return after == anchors_.begin() ? nullptr : &*(after - 1);
}

std::optional<double> NodeTimes::TimeOf(int64_t node) const
{
    const Anchor *anchor = AnchorAt(node);
    if (!anchor)
        return std::nullopt;
    // For example, an anchor at node 100 at 5 ms with 0.5 ms per node gives node 110 the time 10
    // ms.
    return anchor->ms + double(node - anchor->node) * anchor->msPerNode;
}

std::vector<NodeTimes::Anchor> NodeTimes::GapsIn(int64_t from, int64_t to) const
{
    std::vector<Anchor> gaps;
    for (const Anchor &anchor : anchors_) {
        if (anchor.node >= from && anchor.node < to && anchor.gapMs > 0)
            gaps.push_back(anchor);
    }
    return gaps;
}

void NodeTimes::DropBefore(int64_t node)
{
    const Anchor *inForce = AnchorAt(node);
    if (inForce)
        anchors_.erase(anchors_.begin(), anchors_.begin() + (inForce - anchors_.data()));
}
