// The live loop's rate meter, driven tick by tick on a hand-moved clock. The stream is a steady
// 1200 nodes (3600 bytes) every 150 ms tick: 8 nodes and 24 bytes a millisecond. The clock starts
// just before the tick count wraps, so every case runs across the wrap.
#include "RateMeter.h"

#include <gtest/gtest.h>

namespace {

constexpr int kNodesPerTick = 1200;
constexpr uint32_t kTickMs = 150;
constexpr float kNodesPerMs = float(kNodesPerTick) / kTickMs;

class Meter : public ::testing::Test {
protected:
    // One tick of the loop: the bytes it read (decoded or not) and the nodes decoded.
    RateMeter::Change Tick(int bytes, int nodes, uint32_t ms = kTickMs)
    {
        meter.Count(bytes, nodes);
        now += ms;
        return meter.EndTick(now, bytes > 0);
    }
    RateMeter::Change Stream() { return Tick(3 * kNodesPerTick, kNodesPerTick); }
    // Streams until a rate is measured; how many ticks that took.
    int StreamUntilMeasured()
    {
        for (int ticks = 1; ticks <= 20; ++ticks) {
            if (Stream() == RateMeter::Change::Measured)
                return ticks;
        }
        return -1;
    }

    uint32_t now = 0xFFFFFF00u - 2000;
    RateMeter meter;
};

TEST_F(Meter, FirstRateAfter450MsThenEverySecond)
{
    meter.Restart(now);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NotKnown);
    EXPECT_EQ(StreamUntilMeasured(), 3);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::Measured);
    EXPECT_FLOAT_EQ(meter.nodesPerMs(), kNodesPerMs);
    EXPECT_FLOAT_EQ(meter.bytesPerMs(), 3 * kNodesPerMs);
    EXPECT_EQ(StreamUntilMeasured(), 7) << "1050 ms: the first tick at or past a second";
    EXPECT_FLOAT_EQ(meter.nodesPerMs(), kNodesPerMs);
}

// A pause (or the settings page) reads bytes without decoding them. The resume restarts the
// meter: the rate before the pause is not shown as the rate now, and the first rate after it is
// the stream's own, not one diluted by the 11 s in which nothing was decoded.
TEST_F(Meter, ARestartAfterAPauseGivesNoStaleRate)
{
    meter.Restart(now);
    ASSERT_EQ(StreamUntilMeasured(), 3);
    Tick(3 * kNodesPerTick, kNodesPerTick / 2); // half the stream: a rate that is not the stream's
    for (int i = 0; i < 73; ++i)                // 11 s paused: bytes come, no node is decoded
        ASSERT_NE(Tick(3 * kNodesPerTick, 0), RateMeter::Change::Stopped) << "bytes came: not a silence";
    meter.Restart(now);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NotKnown);
    EXPECT_FALSE(meter.known());
    EXPECT_EQ(meter.nodesPerMs(), 0.0f);
    EXPECT_EQ(StreamUntilMeasured(), 3) << "measured again within half a second of the resume";
    EXPECT_FLOAT_EQ(meter.nodesPerMs(), kNodesPerMs);
    EXPECT_FLOAT_EQ(meter.bytesPerMs(), 3 * kNodesPerMs);
}

// A second without bytes stops the flow: the rates are 0 and say so. When bytes come again the
// rate is measured from the last tick that found none, not from the start of the silence.
TEST_F(Meter, ASilenceReadsNoDataAndTheFlowAfterItIsMeasuredAfresh)
{
    meter.Restart(now);
    ASSERT_EQ(StreamUntilMeasured(), 3);
    for (int i = 0; i < 6; ++i) // 900 ms
        ASSERT_EQ(Tick(0, 0), RateMeter::Change::None);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::Measured) << "still within the second after the last data";
    EXPECT_EQ(Tick(0, 0), RateMeter::Change::Stopped);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NoData);
    EXPECT_EQ(meter.nodesPerMs(), 0.0f);
    EXPECT_EQ(meter.bytesPerMs(), 0.0f);
    EXPECT_EQ(Tick(0, 0, 3000), RateMeter::Change::None) << "stopped once, told once";

    EXPECT_EQ(Stream(), RateMeter::Change::None);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NotKnown);
    EXPECT_EQ(StreamUntilMeasured(), 2) << "450 ms from the last empty tick";
    EXPECT_FLOAT_EQ(meter.nodesPerMs(), kNodesPerMs);
}

// A closed port knows no rate (not 0: nothing was measured); a port opened again that stays
// silent is told after a second.
TEST_F(Meter, AClosedPortKnowsNoRateAndASilentOneIsToldAfterASecond)
{
    meter.Restart(now);
    ASSERT_EQ(StreamUntilMeasured(), 3);
    meter.Close();
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NotKnown);
    EXPECT_EQ(meter.nodesPerMs(), 0.0f);

    meter.Restart(now += 5000);
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(Tick(0, 0), RateMeter::Change::Stopped) << "within the second after the opening";
    EXPECT_EQ(meter.nodesPerMs(), 0.0f);
    EXPECT_EQ(Tick(0, 0, 100), RateMeter::Change::Stopped);
    EXPECT_EQ(meter.reading(), RateMeter::Reading::NoData);
}

} // namespace
