// The simulated scanner's stream through lasermon's decoder: every good packet and every event
// record becomes one node, corrupted packets none, and the events come out as codes F0/F1.
#include "LaserNode.h"
#include "ScannerStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scannersim;

namespace {

TEST(ScannerSimDecode, DecodedNodesMatchWhatTheSimulatorSent)
{
    for (const uint64_t seed : {1u, 2u, 99u}) {
        StreamGenerator g(seed, 3840);
        std::string bytes;
        while (bytes.size() < 500000)
            g.next(bytes, 30, 1500);
        const StreamTotals &t = g.totals();

        std::vector<LaserNode> nodes(bytes.size());
        TLaserDecode decoder;
        const int count = decoder.Decode(nodes.data(), int(nodes.size()), reinterpret_cast<const uint8_t *>(bytes.data()),
                                         int(bytes.size()), 30000);
        ASSERT_EQ(count, t.packets - t.badPackets + t.records) << "seed " << seed;

        int64_t events = 0, zeros = 0;
        int expectedCode = 0xF0;
        for (int i = 0; i < count; ++i) {
            const LaserNode &n = nodes[size_t(i)];
            if (n.kind == kDistanceNodeKind) {
                zeros += n.dist == 0 ? 1 : 0;
                EXPECT_LE(n.dist, 1500);
                continue;
            }
            EXPECT_EQ(n.kind, expectedCode) << "node " << i;
            EXPECT_EQ(n.dist, events / 2 + 1) << "vehicle number";
            expectedCode ^= 1;
            ++events;
        }
        EXPECT_EQ(events, t.records);
        EXPECT_EQ(zeros, t.noEcho);
    }
}

} // namespace
