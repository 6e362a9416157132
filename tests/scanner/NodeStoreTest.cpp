// The window's compact node store: every record comes back byte for byte, through appends,
// replacements and the dropping of the older records, and its block summary spans any run of
// words as a pass over them does.
#include "NodeStore.h"
#include "SummarySpan.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::vector<LaserNode> Held(const NodeStore &store)
{
    std::vector<LaserNode> held;
    for (int i = 0; i < store.count(); ++i)
        held.push_back(store[i]);
    return held;
}

bool Same(const std::vector<LaserNode> &a, const std::vector<LaserNode> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0);
}

// Distance nodes as the decoder writes them, and records a word cannot hold.
const std::vector<LaserNode> kRecords = {
    {0, 0, 7, 0, 0, 0, 0},           // a lost echo
    {0, 7, 7, 32767, 0, 0, 0},       // the longest 3-byte packet's distance, the last laser
    {0, 3, 7, 0xFFFFFF, 0, 0, 0},    // the largest distance a word holds
    {0, 0, 224, 12, 26, 3, 4},       // an event record
    {0, 0, 7, 0x1000000, 0, 0, 0},   // beyond a word's distance
    {0, 0, 7, -5, 0, 0, 0},          // negative
    {1, 0, 7, 100, 0, 0, 0},         // a tag
    {0, 9, 7, 100, 0, 0, 0},         // a laser number above 7
    {0, 0, 7, 100, 0, 0, 1},         // a field
    {0, 0, -3, 100, 0, 0, 0},        // another kind
    {0, 2, 7, 1234, 0, 0, 0},
};

// Through appends of any length, replacements and drops of any count, the summary's span of any
// run (within a block, across block edges, ending on the last partial block) is the span a pass
// over the run's words gives, and it visits exactly the run's whole records, in order.
TEST(NodeStore, TheSummarySpansAnyRunAsAPassOverItsWords)
{
    std::mt19937 random(11);
    const auto record = [&random]() {
        switch (random() % 50) {
        case 0: return kRecords[random() % kRecords.size()];
        case 1: return LaserNode{0, 1, 7, 0, 0, 0, 0};
        default: return LaserNode{0, uint8_t(random() % 8), 7, int(100 + random() % 5000), 0, 0, 0};
        }
    };
    NodeStore store;
    ASSERT_TRUE(store.Allocate(5001));
    const auto check = [&store, &random](const char *after) {
        SCOPED_TRACE(after);
        for (int t = 0; t < 400; ++t) {
            const int first = int(random() % uint32_t(store.count()));
            const int n = int(random() % uint32_t(std::min(store.count() - first, t % 2 ? 100 : 3000) + 1));
            ASSERT_TRUE(SpansAsAPass(store, first, n)) << first << "+" << n;
            std::vector<int> visited;
            store.summary().ForEachWhole(store.words(), first, n, [&](int place, uint32_t word) {
                EXPECT_EQ(word, store.words()[place]);
                visited.push_back(place);
            });
            std::vector<int> whole;
            for (int i = first; i < first + n; ++i)
                if (NodeStore::IsWhole(store.words()[i]))
                    whole.push_back(i);
            ASSERT_EQ(visited, whole) << first << "+" << n;
        }
    };
    for (int round = 0; round < 6; ++round) {
        while (store.count() < store.capacity()) {
            std::vector<LaserNode> piece(random() % 300);
            for (LaserNode &node : piece)
                node = record();
            store.Append(piece.data(), int(piece.size()));
        }
        check("full");
        for (int k = 0; k < 20; ++k)
            store.Set(int(random() % uint32_t(store.count())), record());
        check("after replacements");
        store.DropFront(int(random() % uint32_t(store.count())));
        check("after a drop");
    }
}

} // namespace

TEST(NodeStore, RecordsComeBackByteForByteThroughAppendSetAndDrop)
{
    NodeStore store;
    ASSERT_TRUE(store.Allocate(100));
    std::vector<LaserNode> expected;
    for (int round = 0; round < 3; ++round)
        expected.insert(expected.end(), kRecords.begin(), kRecords.end());
    EXPECT_EQ(store.Append(expected.data(), int(expected.size())), int(expected.size()));
    EXPECT_TRUE(Same(Held(store), expected));

    // Replacing: a whole record by another, by a distance node, and a distance node by a whole one.
    const struct {
        int at;
        LaserNode node;
    } sets[] = {{3, {0, 0, 230, 1, 2, 3, 4}}, {4, {0, 1, 7, 55, 0, 0, 0}}, {10, {0, 0, 255, 9, 8, 7, 6}}};
    for (const auto &s : sets) {
        store.Set(s.at, s.node);
        expected[size_t(s.at)] = s.node;
    }
    EXPECT_TRUE(Same(Held(store), expected));

    // Dropping the older records, by any count (an odd one too), keeps the others in order.
    for (const int drop : {1, 7, 12}) {
        store.DropFront(drop);
        expected.erase(expected.begin(), expected.begin() + drop);
        EXPECT_TRUE(Same(Held(store), expected)) << drop;
    }

    // Full: only what there is room for is taken.
    const std::vector<LaserNode> more(200, kRecords[3]);
    EXPECT_EQ(store.Append(more.data(), int(more.size())), 100 - int(expected.size()));
    EXPECT_EQ(store.count(), 100);
    store.Clear();
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.capacity(), 100);
}

// Distance nodes are packed many at a time: each record a word cannot hold, at any place among
// them (first, last or inside a batch's groups, or in its tail), still comes back byte for byte,
// and so do the distance nodes around it.
TEST(NodeStore, ARecordAWordCannotHoldComesBackWholeAtAnyPlaceAmongDistanceNodes)
{
    std::vector<LaserNode> distances;
    for (int i = 0; i < 40; ++i)
        distances.push_back(LaserNode{0, uint8_t(i % 8), 7, 100 + 37 * i, 0, 0, 0});
    for (const LaserNode &odd : kRecords) {
        for (size_t at = 0; at < distances.size(); ++at) {
            std::vector<LaserNode> batch = distances;
            batch[at] = odd;
            NodeStore store;
            ASSERT_TRUE(store.Allocate(int(batch.size())));
            ASSERT_EQ(store.Append(batch.data(), int(batch.size())), int(batch.size()));
            ASSERT_TRUE(Same(Held(store), batch)) << "record with kind " << odd.kind << " and distance " << odd.dist
                                                  << " at " << at;
        }
    }
}

TEST(NodeStore, DistanceNodesTakeOneWordAndOthersAreKeptWhole)
{
    NodeStore store;
    ASSERT_TRUE(store.Allocate(int(kRecords.size())));
    store.Append(kRecords.data(), int(kRecords.size()));
    for (int i = 0; i < store.count(); ++i) {
        const LaserNode &r = kRecords[size_t(i)];
        const bool word = r.tag == 0 && r.kind == 7 && r.aux1 == 0 && r.aux2 == 0 && r.aux3 == 0 && r.laser < 8
                          && r.dist >= 0 && r.dist <= 0xFFFFFF;
        EXPECT_EQ(!NodeStore::IsWhole(store.words()[i]), word) << i;
        if (word) {
            EXPECT_EQ(NodeStore::DistanceOf(store.words()[i]), r.dist) << i;
        }
    }
}

// The store owns its nodes' times: the nodes left after a drop keep their numbers and times (a
// gap among them too), and an emptied store starts again at node 0 without any.
TEST(NodeStore, DroppedNodesTakeOnlyTheirOwnTimesAndAClearedStoreHasNone)
{
    NodeStore store;
    ASSERT_TRUE(store.Allocate(1000));
    const std::vector<LaserNode> run(1000, kRecords[1]);
    store.Append(run.data(), 1000);
    store.times().Set(0, 0, 1.0, false);
    store.times().Set(600, 5000, 1.0, true); // a gap before node 600
    const double before = *store.times().TimeOf(900);

    store.DropFront(501);
    EXPECT_EQ(store.first(), 501);
    EXPECT_EQ(store.times().anchors().front().node, 0) << "the anchor in force at the first node left stays";
    EXPECT_DOUBLE_EQ(*store.times().TimeOf(store.first()), 501.0);
    EXPECT_DOUBLE_EQ(*store.times().TimeOf(900), before);
    EXPECT_EQ(store.times().GapsIn(store.first(), store.first() + store.count()).size(), 1u);

    store.DropFront(200); // past the gap: the anchor before it is no longer needed
    EXPECT_EQ(store.first(), 701);
    EXPECT_EQ(store.times().anchors().size(), 1u);
    EXPECT_FALSE(store.times().TimeOf(599).has_value());
    EXPECT_DOUBLE_EQ(*store.times().TimeOf(900), before);

    store.Clear();
    EXPECT_EQ(store.first(), 0);
    EXPECT_TRUE(store.times().empty());
}
