// The times of a run of nodes, kept apart from the nodes themselves: node number -> milliseconds
// through a short list of anchors. An anchor fixes the time of one node and the time a node takes
// from there on (the bytes of a packet at the line's rate); every node after it, up to the next
// anchor, is timed by counting nodes. An anchor is set where the counted time and the time the
// bytes arrived part by more than a little (a gap: a stretch not decoded, or bytes that came
// later than the line allows), so a steady stream needs one anchor however long it runs.
//
// A gap anchor says that time passed before its node that no node stands for; its length is the
// time beyond what counting the nodes before it gives. Node numbers only grow: a caller that
// drops nodes from the front of its array keeps numbering from the first node it ever had.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class NodeTimes {
public:
    struct Anchor {
        int64_t node = 0;     // the node whose time this is
        double ms = 0;        // its time, in milliseconds on the caller's clock
        double msPerNode = 0; // the time each node after it takes
        double gapMs = 0;     // a gap: the time before it that no node stands for (0: none)
    };

    // Times node at ms, and each node after it msPerNode later. node is not before the last
    // anchor's; an anchor at the same node replaces it (keeping its gap). gap: the nodes before
    // it did not run up to it (the time beyond their count is its gap length).
    void Set(int64_t node, double ms, double msPerNode, bool gap);
    bool empty() const { return anchors_.empty(); }
    const std::vector<Anchor> &anchors() const { return anchors_; }
    // The time of a node; nothing for a node before the first anchor (or without anchors).
    std::optional<double> TimeOf(int64_t node) const;
    // The gap anchors of the nodes from..to-1, in order.
    std::vector<Anchor> GapsIn(int64_t from, int64_t to) const;
    // Forgets the anchors no node from `node` on needs.
    void DropBefore(int64_t node);
    void Clear() { anchors_.clear(); }

private:
    // The anchor in force at node: the last one not after it; null when there is none.
    const Anchor *AnchorAt(int64_t node) const;

    std::vector<Anchor> anchors_;
};
