// A summary of a node store's words in fixed blocks of 32, as waveform viewers keep: for each
// block, what a pass over its distance words finds (the nearest and farthest measured distance,
// whether an echo was lost) and whether a whole record is among its words. A run of words that
// starts and ends anywhere is answered exactly: the partial blocks at its two ends are read word
// by word and the whole blocks between them from the summary, so a wide view reads about one
// word in 32 plus one block's words per pixel column, whatever its first node.
//
// The summary covers the store's words below its count; the store brings it up to date whenever
// words change (Update), for the blocks those words fall in. It takes 8 bytes per 32 words (a
// quarter of a byte per node: 250 KB beside the 4 MB of a million nodes), allocated with the
// words and left uncleared like them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

class NodeSummary {
public:
    static constexpr int kBlockShift = 5;
    static constexpr int kBlock = 1 << kBlockShift;

    // What a run of words holds. nearestLess is the nearest measured distance less one (all ones
    // when none was measured: a lost echo's 0 wraps to the top); farthest is 0 when none was.
    struct Span {
        uint32_t nearestLess = ~0u;
        uint32_t farthest = 0;
        bool lostEcho = false;
        bool whole = false; // a whole record (kept beside the words) is among them
        void Merge(const Span &other)
        {
            nearestLess = std::min(nearestLess, other.nearestLess);
            farthest = std::max(farthest, other.farthest);
            lostEcho = lostEcho || other.lostEcho;
            whole = whole || other.whole;
        }
    };

    // Room for the blocks of capacity words; false when the memory cannot be had.
    bool Allocate(int capacity);
    void Release() { blocks_.reset(); }
    // Brings the blocks that words [from, to) fall in up to date from the words below count.
    void Update(const uint32_t *words, int count, int from, int to);
    // The span of words [first, first + n), all below the count of the last Update.
    Span SpanOf(const uint32_t *words, int first, int n) const;
    // Calls visit(place, word) for each whole record's word among words [first, first + n), in
    // order, reading only the blocks that hold one.
    void ForEachWhole(const uint32_t *words, int first, int n, const std::function<void(int, uint32_t)> &visit) const;

    // The span of n words read one by one.
    static Span Scan(const uint32_t *words, int n);

private:
    // A block's span in 8 bytes: the distance bits of farthest leave room for the two flags.
    struct Block {
        uint32_t nearestLess;
        uint32_t farthestAndFlags;
    };
    static constexpr uint32_t kLostBit = 0x80000000u;
    static constexpr uint32_t kWholeBit = 0x40000000u;

    static Block BlockOf(const Span &span);
    // The blocks of n whole blocks of words, from words on, into out.
    static void ScanBlocks(const uint32_t *words, int n, Block *out);

    std::unique_ptr<Block[]> blocks_;
};
