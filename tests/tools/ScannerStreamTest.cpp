// Tests of the simulated scanner's stream: packets against the check rule, the distance profile
// and its event records read back by a small reference reader, and the same bytes for a seed.
#include "ScannerStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace scannersim;

namespace {

// The check rule, written out: the set bits of the second and third byte, end bit included,
// modulo 8, held in bits 6..4 of the first byte.
int ReferenceCheck(uint8_t b, uint8_t c)
{
    int bits = 0;
    for (int v = b; v; v >>= 1)
        bits += v & 1;
    for (int v = c; v; v >>= 1)
        bits += v & 1;
    return bits & 7;
}

bool CheckHolds(const Packet &p)
{
    return ReferenceCheck(p[1], p[2]) == ((p[0] >> 4) & 7);
}

int DistanceOf(const Packet &p)
{
    return ((p[0] & 1) << 14) | ((p[1] & 0x7F) << 7) | (p[2] & 0x7F);
}

TEST(ScannerPacket, EveryDistanceAndLaserRoundTripsWithValidCheckBits)
{
    for (int laser = 0; laser < 8; ++laser) {
        for (int distance = 0; distance <= kLargestDistance; ++distance) {
            const Packet p = encodePacket(distance, laser);
            ASSERT_EQ(p[0] & 0x80, 0) << distance;
            ASSERT_EQ(p[1] & 0x80, 0) << distance;
            ASSERT_EQ(p[2] & 0x80, 0x80) << distance;
            ASSERT_TRUE(CheckHolds(p)) << "distance " << distance << " laser " << laser;
            ASSERT_EQ(DistanceOf(p), distance);
            ASSERT_EQ((p[0] >> 1) & 7, laser);
            ASSERT_EQ(packetCheck(p[1], p[2]), ReferenceCheck(p[1], p[2]));
        }
    }
}

TEST(ScannerPacket, KnownPacketBytes)
{
    // 16384 cm: only distance bit 14 set; the end bit alone makes the check value 1.
    EXPECT_EQ(encodePacket(16384, 0), (Packet{0x11, 0x00, 0x80}));
    // 805 cm = 6 * 128 + 37: bits 2 + 4 = 6.
    EXPECT_EQ(encodePacket(805, 0), (Packet{0x60, 0x06, 0xA5}));
    EXPECT_EQ(encodePacket(32767, 7), (Packet{0x7F, 0x7F, 0xFF})); // 7 + 8 bits: check 7
}

TEST(ScannerPacket, CorruptedCheckFailsForEveryOffsetAndKeepsTheDistance)
{
    for (const int distance : {0, 1, 805, 16384, 32767}) {
        for (int offset = 1; offset <= 7; ++offset) {
            const Packet p = corruptCheck(encodePacket(distance, 2), offset);
            EXPECT_FALSE(CheckHolds(p)) << distance << " offset " << offset;
            EXPECT_EQ(DistanceOf(p), distance);
            EXPECT_EQ((p[0] >> 1) & 7, 2);
            EXPECT_EQ(p[0] & 0x80, 0);
        }
    }
}

// The stream read back without the program's decoder: whole packets and "#CART" records.
struct Record {
    int code, f1;
    unsigned f2;
    int f3, f4;
    size_t packetsBefore; // packets seen before the record
};

struct ReadBack {
    std::vector<int> packets;   // distances in stream order, -1 where the check fails
    std::vector<int> distances; // of packets whose check holds
    std::vector<Record> records;
    size_t bad = 0;
    bool framingOk = true;
};

ReadBack Read(const std::string &bytes)
{
    ReadBack r;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '#') {
            const size_t end = bytes.find("\r\n", i);
            Record rec{};
            const std::string text = bytes.substr(i, end - i);
            if (end == std::string::npos
                || std::sscanf(text.c_str(), "#CART%2X,%d,0x%X,%d,%d", reinterpret_cast<unsigned *>(&rec.code),
                               &rec.f1, &rec.f2, &rec.f3, &rec.f4)
                       != 5) {
                r.framingOk = false;
                return r;
            }
            rec.packetsBefore = r.packets.size();
            r.records.push_back(rec);
            i = end + 2;
            continue;
        }
        if (i + 3 > bytes.size())
            break;
        const Packet p{uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2])};
        if ((p[0] & 0x80) || (p[1] & 0x80) || !(p[2] & 0x80)) {
            r.framingOk = false;
            return r;
        }
        r.packets.push_back(CheckHolds(p) ? DistanceOf(p) : -1);
        if (CheckHolds(p))
            r.distances.push_back(DistanceOf(p));
        else
            ++r.bad;
        i += 3;
    }
    return r;
}

constexpr int kPacketsPerSecond = 3840; // what 115200 baud carries

std::string Generate(StreamGenerator &g, size_t packets, int nearest = 30, int farthest = 1500)
{
    std::string out;
    while (g.totals().packets < static_cast<int64_t>(packets))
        g.next(out, nearest, farthest);
    return out;
}

TEST(ScannerStream, SameSeedSameBytesOtherSeedOtherBytes)
{
    StreamGenerator a(42, kPacketsPerSecond), b(42, kPacketsPerSecond), c(43, kPacketsPerSecond);
    const std::string first = Generate(a, 100000);
    EXPECT_EQ(first, Generate(b, 100000));
    EXPECT_NE(first, Generate(c, 100000));
}

TEST(ScannerStream, OneMinuteOfStreamHasVehiclesNoEchoAndBadPackets)
{
    StreamGenerator g(7, kPacketsPerSecond);
    const std::string bytes = Generate(g, 60 * kPacketsPerSecond);
    const ReadBack r = Read(bytes);
    ASSERT_TRUE(r.framingOk);
    const StreamTotals &t = g.totals();
    EXPECT_EQ(int64_t(bytes.size()), t.bytes);
    EXPECT_EQ(int64_t(r.bad), t.badPackets);
    EXPECT_EQ(int64_t(r.distances.size() + r.bad), t.packets);
    EXPECT_EQ(int64_t(r.records.size()), t.records);
    EXPECT_EQ(std::count(r.distances.begin(), r.distances.end(), 0), t.noEcho);
    // Rare but present over a minute: about one in 500 without echo, one in 1000 corrupted.
    EXPECT_GT(t.noEcho, 100);
    EXPECT_GT(t.badPackets, 50);
    EXPECT_LT(t.badPackets, 1000);
    // A vehicle every 2.5 to 7 s: F0 and F1 records in turn, numbered from 1.
    ASSERT_GE(r.records.size(), 16u);
    for (size_t k = 0; k < r.records.size(); ++k) {
        EXPECT_EQ(r.records[k].code, k % 2 == 0 ? 0xF0 : 0xF1) << k;
        EXPECT_EQ(r.records[k].f1, int(k / 2 + 1)) << k;
    }
}

TEST(ScannerStream, VehiclesAreDipsBetweenTheirRecordsAndTheRoadIsLevelOutside)
{
    StreamGenerator g(11, kPacketsPerSecond);
    const ReadBack r = Read(Generate(g, 30 * kPacketsPerSecond));
    ASSERT_TRUE(r.framingOk);
    ASSERT_GE(r.records.size(), 4u);
    const int background = r.records[0].f3;
    EXPECT_GE(background, 700);
    EXPECT_LE(background, 900);
    const std::vector<int> &all = r.packets;
    size_t next = 0;
    bool passing = false;
    for (size_t k = 0; k <= r.records.size(); ++k) {
        const size_t end = k < r.records.size() ? r.records[k].packetsBefore : all.size();
        int lowest = 100000, highest = 0;
        for (; next < end; ++next) {
            if (all[next] <= 0)
                continue;
            lowest = std::min(lowest, all[next]);
            highest = std::max(highest, all[next]);
        }
        if (passing && k < r.records.size()) { // a whole vehicle, F0 before it and F1 after
            EXPECT_LE(lowest, background - 100) << "vehicle before record " << k;
            EXPECT_LE(highest, background + 3);
            EXPECT_NEAR(r.records[k].f3, lowest, 3) << "lowest distance reported on leaving";
        } else if (!passing && highest > 0) {
            EXPECT_GE(lowest, background - 3) << "road before record " << k;
            EXPECT_LE(highest, background + 3);
        }
        passing = !passing;
    }
}

TEST(ScannerStream, DistancesOutsideTheWindowAreSentAsZero)
{
    StreamGenerator g(5, kPacketsPerSecond);
    const ReadBack r = Read(Generate(g, 10 * kPacketsPerSecond, 30, 700));
    ASSERT_TRUE(r.framingOk);
    ASSERT_FALSE(r.distances.empty());
    const auto nonzero = std::count_if(r.distances.begin(), r.distances.end(), [](int d) { return d != 0; });
    EXPECT_GT(nonzero, 0) << "vehicles come closer than 700 cm";
    for (const int d : r.distances)
        EXPECT_TRUE(d == 0 || (d >= 30 && d <= 700)) << d;
}

} // namespace
