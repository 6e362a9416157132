// The main window's nodes, kept compactly.
#include "NodeStore.h"

#include "MemoryAdvice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The first eight bytes of a distance node of laser 0 at distance 0 (tag 0, kind 7), and the
// bytes of those eight that a distance node may vary: the laser number and the distance.
constexpr uint64_t kDistanceHead = uint64_t(uint16_t(kDistanceNodeKind)) << 16;
constexpr uint64_t kHeadFixed = 0x00000000FFFF00FFull;

// The bits of a distance node's first eight bytes, each XORed with kDistanceHead, that must be
// 0 for a word to hold it: the tag and the kind, the laser number's bits from 8 on, and the
// distance's bits from 24 on.
constexpr uint64_t kHeadMustBeZero = 0xFF000000FFFFF8FFull;

// The word of the record at bytes if it is a distance node a word can hold; otherwise any word,
// with bad made non-zero. Without branches, so the packing loop takes many records a step.
inline uint32_t WordOrBad(const unsigned char *bytes, uint64_t &bad)
{
    uint64_t head;
    uint64_t aux12;
    uint32_t aux3;
    std::memcpy(&head, bytes, 8);
    std::memcpy(&aux12, bytes + 8, 8);
    std::memcpy(&aux3, bytes + 16, 4);
    bad |= ((head ^ kDistanceHead) & kHeadMustBeZero) | aux12 | aux3;
    return uint32_t(head >> 32) | uint32_t(head >> 8 & 0x7) << NodeStore::kLaserShift;
}

// The word of a distance node; false for a record a word cannot hold. Inline in the packing loop.
inline bool WordOf(const LaserNode &node, uint32_t &word)
{
    uint64_t head;
    uint64_t aux12;
    uint32_t aux3;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&node);
    std::memcpy(&head, bytes, 8);
    std::memcpy(&aux12, bytes + 8, 8);
    std::memcpy(&aux3, bytes + 16, 4);
    const uint32_t dist = uint32_t(head >> 32);
    if ((head & kHeadFixed) != kDistanceHead || (aux12 | aux3) != 0 || node.laser >= 8 || dist > NodeStore::kDistanceMask)
        return false;
    word = dist | uint32_t(node.laser) << NodeStore::kLaserShift;
    return true;
}

} // namespace

bool NodeStore::Allocate(int capacity)
{
    Release();
    // Whole huge pages, so not even its ends take a fault per small page.
    words_.reset(static_cast<uint32_t *>(memoryadvice::AllocateHuge(size_t(std::max(capacity, 1)) * sizeof(uint32_t))));
    if (!words_ || !summary_.Allocate(capacity)) {
        words_.reset();
        return false;
    }
    capacity_ = capacity;
    return true;
}

void NodeStore::FreeWords::operator()(uint32_t *words) const
{
    std::free(words);
}

void NodeStore::Release()
{
    words_.reset();
    summary_.Release();
    capacity_ = 0;
    Clear();
}

uint32_t NodeStore::Pack(const LaserNode &node)
{
    uint32_t word;
    if (WordOf(node, word))
        return word;
    whole_.push_back(node);
    return kWholeBit | uint32_t(whole_.size() - 1);
}

LaserNode NodeStore::Unpack(uint32_t word) const
{
    if (IsWhole(word))
        return Whole(word);
    return LaserNode{0, uint8_t(word >> kLaserShift), kDistanceNodeKind, DistanceOf(word), 0, 0, 0};
}

void NodeStore::Set(int i, const LaserNode &node)
{
    const uint32_t before = i < count_ ? words_[i] : 0;
    const int changedFrom = std::min(i, count_);
    uint32_t word = Pack(node);
    if (IsWhole(word) && IsWhole(before)) {
        // The record that stood here gives its place in the list to the new one.
        whole_[before & ~kWholeBit] = node;
        whole_.pop_back();
        word = before;
    }
    words_[i] = word;
    count_ = std::max(count_, i + 1);
    summary_.Update(words_.get(), count_, changedFrom, i + 1);
}

int NodeStore::Append(const LaserNode *nodes, int n)
{
    const int take = std::clamp(n, 0, capacity_ - count_);
    uint32_t *out = words_.get() + count_;
    // Distance nodes, nearly all records, are packed a group at a time without a test each; a
    // group with any other record in it is packed again record by record.
    constexpr int kGroup = 16;
    const auto *bytes = reinterpret_cast<const unsigned char *>(nodes);
    int k = 0;
    for (; k + kGroup <= take; k += kGroup) {
        uint64_t bad = 0;
        for (int j = 0; j < kGroup; ++j)
            out[k + j] = WordOrBad(bytes + size_t(k + j) * sizeof(LaserNode), bad);
        if (bad != 0) {
            for (int j = k; j < k + kGroup; ++j)
                out[j] = Pack(nodes[j]);
        }
    }
    for (; k < take; ++k)
        out[k] = Pack(nodes[k]);
    Added(take);
    return take;
}

void NodeStore::Added(int n)
{
    summary_.Update(words_.get(), count_ + n, count_, count_ + n);
    count_ += n;
}

void NodeStore::DropFront(int n)
{
    n = std::clamp(n, 0, count_);
    count_ -= n;
    first_ += n;
    times_.DropBefore(first_);
    std::memmove(words_.get(), words_.get() + n, size_t(count_) * sizeof(uint32_t));
    summary_.Update(words_.get(), count_, 0, count_); // every block moved (re-numbering whole records changes no span)
    if (whole_.empty())
        return;
    // The list keeps only the records of the words that remain, in their order.
    std::vector<LaserNode> kept;
    for (int i = 0; i < count_; ++i) {
        if (IsWhole(words_[i])) {
            kept.push_back(Whole(words_[i]));
            words_[i] = kWholeBit | uint32_t(kept.size() - 1);
        }
    }
    whole_ = std::move(kept);
}

void NodeStore::Clear()
{
    count_ = 0;
    whole_.clear();
    first_ = 0;
    times_.Clear();
}
