// The block summary of a node store's words.
#include "NodeSummary.h"

#include "NodeStore.h"

#include <new>

bool NodeSummary::Allocate(int capacity)
{
    const int blocks = (std::max(capacity, 0) + kBlock - 1) / kBlock;
    blocks_.reset(new (std::nothrow) Block[size_t(std::max(blocks, 1))]);
    return blocks_ != nullptr;
}

namespace {

// What a pass over distance words finds so far. Branch-free: a whole record's word counts as
// nothing, a distance 0 is a lost echo, any other measured.
struct Pass {
    uint32_t flags = 0;
    uint32_t nearestLess = ~0u;
    uint32_t farthest = 0;
    uint32_t lost = 0;

    void Add(uint32_t word)
    {
        const uint32_t distanceWord = (word >> 31) - 1u; // all ones for a distance word, else 0
        const uint32_t dist = word & NodeStore::kDistanceMask & distanceWord;
        flags |= word;
        lost |= uint32_t(dist == 0) & distanceWord;
        nearestLess = std::min(nearestLess, (dist - 1u) | ~distanceWord);
        farthest = std::max(farthest, dist);
    }
    NodeSummary::Span span() const
    {
        NodeSummary::Span span;
        span.nearestLess = nearestLess;
        span.farthest = farthest;
        span.lostEcho = lost != 0;
        span.whole = NodeStore::IsWhole(flags);
        return span;
    }
};

} // namespace

// Whole blocks go through a loop of a fixed count, which the compiler turns into steps of many
// words at once. Built twice, the second for processors with AVX2, whose unsigned minimum and
// maximum take eight words a step; the system picks one when the program loads.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
NodeSummary::Span NodeSummary::Scan(const uint32_t *words, int n)
{
    Pass pass;
    int k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (int j = 0; j < kBlock; ++j)
            pass.Add(words[k + j]);
    for (; k < n; ++k)
        pass.Add(words[k]);
    return pass.span();
}

inline NodeSummary::Block NodeSummary::BlockOf(const Span &span)
{
    return Block{span.nearestLess, span.farthest | (span.lostEcho ? kLostBit : 0u) | (span.whole ? kWholeBit : 0u)};
}

// The same for whole blocks, many in one call: a call for each block cost as much as its pass.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void NodeSummary::ScanBlocks(const uint32_t *words, int n, Block *out)
{
    for (int b = 0; b < n; ++b, words += kBlock) {
        Pass pass;
        for (int j = 0; j < kBlock; ++j)
            pass.Add(words[j]);
        out[b] = BlockOf(pass.span());
    }
}

void NodeSummary::Update(const uint32_t *words, int count, int from, int to)
{
    to = std::min(to, count);
    const int first = from / kBlock;
    const int whole = std::max(count / kBlock - first, 0); // whole blocks from the first on
    const int end = (to + kBlock - 1) / kBlock;            // the blocks to bring up to date end here
    const int scanned = std::min(whole, end - first);
    if (scanned > 0)
        ScanBlocks(words + first * kBlock, scanned, blocks_.get() + first);
    // The block the count ends in, if any, is partial.
    for (int b = first + std::max(scanned, 0); b < end; ++b)
        blocks_[b] = BlockOf(Scan(words + b * kBlock, std::min(kBlock, count - b * kBlock)));
}

NodeSummary::Span NodeSummary::SpanOf(const uint32_t *words, int first, int n) const
{
    const int end = first + n;
    const int wholeFrom = (first + kBlock - 1) / kBlock; // the first block that starts in the run
    const int wholeTo = end / kBlock;                    // the block the run ends in
    if (wholeFrom >= wholeTo)
        return Scan(words + first, n);
    Span span = Scan(words + first, wholeFrom * kBlock - first);
    for (int b = wholeFrom; b < wholeTo; ++b) {
        const uint32_t flags = blocks_[b].farthestAndFlags;
        span.Merge(Span{blocks_[b].nearestLess, flags & NodeStore::kDistanceMask, (flags & kLostBit) != 0,
                        (flags & kWholeBit) != 0});
    }
    span.Merge(Scan(words + wholeTo * kBlock, end - wholeTo * kBlock));
    return span;
}

void NodeSummary::ForEachWhole(const uint32_t *words, int first, int n,
                               const std::function<void(int, uint32_t)> &visit) const
{
    const int end = first + n;
    for (int i = first; i < end;) {
        const int blockEnd = std::min(end, (i / kBlock + 1) * kBlock);
        // A partial block is read word by word; a whole one only when it holds a whole record.
        const bool read = i % kBlock != 0 || blockEnd - i != kBlock || (blocks_[i / kBlock].farthestAndFlags & kWholeBit) != 0;
        if (read) {
            for (int k = i; k < blockEnd; ++k)
                if (NodeStore::IsWhole(words[k]))
                    visit(k, words[k]);
        }
        i = blockEnd;
    }
}
