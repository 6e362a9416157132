// The main window's nodes, kept compactly: a distance node (the decoder's record of kind 7 with
// no further fields) is one 32-bit word holding its distance and laser number, and any other
// record (a "#CART" event, or a record that does not fit a word) is kept whole in a short list
// beside the words, its word pointing there. Millions of distance nodes take a fifth of the
// memory of their 20-byte records, and a pass over their distances reads a fifth of the bytes.
//
// The store has a fixed capacity, asked of the system at once and left uncleared (only words
// below count are read). Records go in as the decoder writes them (Append packs a batch);
// readers that need a record get it rebuilt, equal byte for byte to the one that went in.
//
// The store keeps a summary of its words in blocks (see NodeSummary), brought up to date as words
// change, so a run of many nodes is spanned without reading each of them.
//
// The store also keeps its nodes' times (see NodeTimes) under their node numbers: a node's
// number is its place in the store plus first(), the nodes ever dropped from the front since the
// store was last emptied, so dropping nodes drops the times no node left needs, and emptying the
// store empties its times. Whoever times the nodes (the live view's time, a load) writes them
// here; the graph reads them from here.
#pragma once

#include "LaserNode.h"
#include "NodeSummary.h"
#include "NodeTimes.h"

#include <cstdint>
#include <memory>
#include <vector>

class NodeStore {
public:
    // A word: a distance node's distance in the low bits and its laser number above; with
    // kWholeBit set, the index of a whole record in the list beside.
    static constexpr uint32_t kWholeBit = 0x80000000u;
    static constexpr uint32_t kDistanceMask = 0x00FFFFFFu;
    static constexpr int kLaserShift = 24;

    // An empty store of capacity records, replacing what it held; false (and no store at all)
    // when the memory cannot be had.
    bool Allocate(int capacity);
    // No store at all.
    void Release();
    bool allocated() const { return words_ != nullptr; }
    int capacity() const { return capacity_; }
    int count() const { return count_; }

    // The record i (below count), rebuilt.
    LaserNode operator[](int i) const { return Unpack(words_[i]); }
    // Puts node at i (below capacity); the count grows to cover it.
    void Set(int i, const LaserNode &node);
    // Adds as many of n records as there is room for; returns how many.
    int Append(const LaserNode *nodes, int n);
    // Adds records one at a time as a decoder puts them, as Append would add them: record i
    // (below room(), put in the order of i) goes after those held when the writer was made.
    // Done(n) counts the first n in; nothing else may change the store before that.
    class Writer {
    public:
        explicit Writer(NodeStore &store) : store_(store), words_(store.words_.get() + store.count_) {}
        int room() const { return store_.capacity_ - store_.count_; }
        // A distance node: laser below 8, distance from 0 to kDistanceMask.
        void Distance(int i, uint8_t laser, int distance)
        {
            words_[i] = uint32_t(distance) | uint32_t(laser) << kLaserShift;
        }
        void Record(int i, const LaserNode &node) { words_[i] = store_.Pack(node); }
        void Done(int n) { store_.Added(n); }

    private:
        NodeStore &store_;
        uint32_t *const words_;
    };
    // Drops the first n records; the others move to the front, their numbers and times kept.
    void DropFront(int n);
    // Empty again, with the same capacity; no times, and the next node is number 0.
    void Clear();

    // The number of the record at place 0, and the times of the records by number.
    int64_t first() const { return first_; }
    const NodeTimes &times() const { return times_; }
    NodeTimes &times() { return times_; }

    // The words of the records, count() of them, and what a word stands for.
    const uint32_t *words() const { return words_.get(); }
    static bool IsWhole(uint32_t word) { return (word & kWholeBit) != 0; }
    static int DistanceOf(uint32_t word) { return int(word & kDistanceMask); }
    const LaserNode &Whole(uint32_t word) const { return whole_[word & ~kWholeBit]; }
    LaserNode Unpack(uint32_t word) const;
    // The block summary of the words.
    const NodeSummary &summary() const { return summary_; }

private:
    uint32_t Pack(const LaserNode &node);
    // Counts in the n words written after those held, and brings the summary up to date.
    void Added(int n);

    struct FreeWords {
        void operator()(uint32_t *words) const;
    };
    std::unique_ptr<uint32_t[], FreeWords> words_;
    int capacity_ = 0;
    int count_ = 0;
    std::vector<LaserNode> whole_;
    NodeSummary summary_;
    int64_t first_ = 0;
    NodeTimes times_;
};
