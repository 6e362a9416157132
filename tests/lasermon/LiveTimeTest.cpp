// The live view's time: node times from chunks and the tick clock, driven by hand. A full line at
// 38,400 baud carries 576 bytes (192 packets) in 150 ms; each case plays ticks of a stream and
// checks which node times and gaps come out.
#include "LiveTime.h"

#include <gtest/gtest.h>

namespace {

constexpr int kBaud = 38400;
constexpr double kMsPerNode = 3 * 10 * 1000.0 / kBaud; // 0.78125

// Plays a stream: each tick reads its chunks (bytes, decoded or not) and then ends at +ms.
class Stream {
public:
    explicit Stream(uint32_t start = 1000) : clock_(start) { time.Connect(kBaud); }
    // A tick that decodes packets (3 bytes each) read in chunks of at most chunkBytes.
    void decoded(int packets, uint32_t ms, int chunkBytes = 10000)
    {
        for (int bytes = packets * 3; bytes > 0;) {
            const int n = std::min(bytes, chunkBytes);
            time.Received(n, next, n / 3);
            next += n / 3;
            bytes -= n;
        }
        end(ms);
    }
    void notDecoded(int bytes, uint32_t ms)
    {
        if (bytes > 0)
            time.NotDecoded(bytes);
        end(ms);
    }
    void end(uint32_t ms)
    {
        clock_ += ms;
        time.EndTick(clock_);
    }
    // A tick tickMs after the one before that reads chunks the channel received earlier: each
    // chunk's packets and when its last byte arrived, in ms after the tick before.
    void arrived(const std::vector<std::pair<int, uint32_t>> &chunks, uint32_t tickMs)
    {
        for (const auto &[packets, atMs] : chunks) {
            time.Received(packets * 3, next, packets, clock_ + atMs);
            next += packets;
        }
        clock_ += tickMs;
        time.EndTick(clock_);
    }
    NodeTimes times; // the node store's, in the window
    LiveTime time{times};
    int64_t next = 0; // the number of the next node

private:
    uint32_t clock_;
};

double seconds(const LiveTime &t, int64_t node)
{
    const auto s = t.SecondsAt(node);
    EXPECT_TRUE(s.has_value()) << node;
    return s.value_or(-1);
}

} // namespace

TEST(LiveTime, ASteadyStreamIsTimedByItsCountWithOneAnchor)
{
    Stream s;
    for (int i = 0; i < 400; ++i) // a minute
        s.decoded(192, 150);
    EXPECT_EQ(s.time.times().anchors().size(), 1u);
    EXPECT_TRUE(s.time.times().GapsIn(0, s.next).empty());
    EXPECT_DOUBLE_EQ(seconds(s.time, 0), 0.0);
    EXPECT_NEAR(seconds(s.time, s.next - 1), 60.0, 0.01);
}

TEST(LiveTime, StretchesNotDecodedAndLateBytesAreGapsOfTheirLength)
{
    struct Case {
        const char *what;
        std::function<void(Stream &)> between; // after 1.5 s of stream
        double gapMs;                          // 0: none
    } cases[] = {
        {"paused 11 s, data recorded only", [](Stream &s) { for (int i = 0; i < 22; ++i) s.notDecoded(1920, 500); }, 11000},
        {"settings page 12 s, silence included", [](Stream &s) { s.notDecoded(576, 6000); s.end(6000); }, 12000},
        {"nothing came for 2 s", [](Stream &s) { s.end(2000); }, 2000},
        {"a tick 40 ms late with its bytes", [](Stream &) {}, 0},
        {"a device lost and found 3 s later", [](Stream &s) { s.end(3000); s.time.Connect(kBaud); }, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        for (int i = 0; i < 10; ++i)
            s.decoded(192, 150);
        const int64_t before = s.next;
        c.between(s);
        if (c.gapMs == 0)
            s.decoded(192 + 51, 190); // 40 ms more time, and the bytes of it
        else
            s.decoded(192, 150);
        const auto gaps = s.time.times().GapsIn(0, s.next);
        if (c.gapMs == 0) {
            EXPECT_TRUE(gaps.empty());
            EXPECT_NEAR(seconds(s.time, before), 1.5, 0.06);
            continue;
        }
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].node, before);
        EXPECT_NEAR(gaps[0].gapMs, c.gapMs, 160);
        // True on both sides: the last node before it and the first after it.
        EXPECT_NEAR(seconds(s.time, before - 1), 1.5, 0.01);
        EXPECT_NEAR(seconds(s.time, before), 1.5 + c.gapMs / 1000.0, 0.16);
    }
}

TEST(LiveTime, LateByMoreThanFiftyMsIsAGapLessIsNot)
{
    for (const uint32_t lateMs : {30u, 45u, 60u, 200u}) {
        SCOPED_TRACE(lateMs);
        Stream s;
        for (int i = 0; i < 10; ++i)
            s.decoded(192, 150);
        s.decoded(192, 150 + lateMs); // the same bytes, later than the line allows
        EXPECT_EQ(s.time.times().GapsIn(0, s.next).size(), lateMs > LiveTime::kLateMs ? 1u : 0u);
    }
}

// Times come from when the channel received the bytes, not from when a tick read them: a tick
// that comes late (a busy window) moves no time and makes no gap, while bytes that arrived late
// (the line lost some) still make one.
TEST(LiveTime, ATickThatComesLateMovesNoTimes)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint32_t>> chunks; // packets, arrival after the tick before
        uint32_t tickMs;
        uint32_t nextMs; // when the first bytes after it arrived, after the late tick
        double gapMs;    // 0: none
    } cases[] = {
        {"a tick 400 ms late reads what came meanwhile", {{192, 150}, {192, 300}, {192, 450}}, 550, 50, 0},
        {"bytes that arrived 400 ms late, read at once", {{192, 550}}, 550, 150, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        for (int i = 0; i < 10; ++i)
            s.arrived({{192, 150}}, 150);
        const int64_t before = s.next;
        s.arrived(c.chunks, c.tickMs);
        const int64_t after = s.next;
        s.arrived({{192, c.nextMs}}, 150);
        const auto gaps = s.time.times().GapsIn(0, s.next);
        ASSERT_EQ(gaps.size(), c.gapMs > 0 ? 1u : 0u);
        if (c.gapMs > 0) {
            EXPECT_EQ(gaps[0].node, before);
            EXPECT_NEAR(gaps[0].gapMs, c.gapMs, 1);
        }
        // The first node read late is where its bytes came on the line, and so is every node after.
        EXPECT_NEAR(seconds(s.time, before), 1.5 + c.gapMs / 1000.0, 1e-6);
        EXPECT_NEAR(seconds(s.time, after), seconds(s.time, before) + (after - before) * kMsPerNode / 1000, 1e-6);
    }
}

TEST(LiveTime, TimesNeverGoBackwards)
{
    // A backlog of a busy window read in full chunks in one tick, a clock that wraps at 2^32, a
    // stream that fills 95 % of the line (counted time drifts and is set right without a gap).
    Stream s(0xFFFFFF00u);
    s.decoded(192, 150);
    s.decoded(20000, 15625); // six full chunks in one tick, after 15.6 s away
    for (int i = 0; i < 200; ++i)
        s.decoded(182, 150);
    double last = -1;
    for (int64_t n = 0; n < s.next; ++n) {
        const double t = seconds(s.time, n);
        ASSERT_GE(t, last) << n;
        last = t;
    }
    EXPECT_TRUE(s.time.times().GapsIn(0, s.next).empty());
    // The last node is within the tolerance of a count of the clock's end.
    EXPECT_NEAR(last, 0.15 + 15.625 + 200 * 0.15, 0.06);
}

TEST(LiveTime, DroppedNodesKeepTheTimesOfTheRestAndAClearStartsAtZero)
{
    Stream s;
    for (int i = 0; i < 10; ++i)
        s.decoded(192, 150);
    s.end(5000);
    for (int i = 0; i < 10; ++i)
        s.decoded(192, 150);
    const double late = seconds(s.time, s.next - 1);
    s.times.DropBefore(s.next - 100);
    EXPECT_DOUBLE_EQ(seconds(s.time, s.next - 1), late);
    EXPECT_FALSE(s.time.SecondsAt(0).has_value()) << "a dropped node has no time";

    s.times.Clear();
    s.time.Clear();
    s.next = 0;
    s.end(1000);
    s.decoded(192, 150);
    EXPECT_DOUBLE_EQ(seconds(s.time, 0), 0.0);
    EXPECT_NEAR(seconds(s.time, 191), 191 * kMsPerNode / 1000, 1e-9);
}
