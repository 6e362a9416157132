// When a recording's bytes arrived: the clock that marks a segment's arrivals, the side file it
// keeps beside the segment as it grows, the extra field the archive add puts into the entry, and
// the recorder writing them, read back by libzip, unzip -t and Python's zipfile. Arrival times
// are given by hand: a full line at 38,400 baud carries 576 bytes in 150 ms.
#include "LaserPackets.h"
#include "LogFile.h"
#include "RecordingWriter.h"
#include "SegmentTime.h"
#include "TempDir.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

using namespace segmenttime;

namespace {

constexpr int kBaud = 38400;
constexpr int64_t kStart = 1797477000000; // 2026-12-17 (UTC ms)

// Chunks of a line at 38,400 baud read every 150 ms from kStart on: each a full 150 ms of bytes,
// later ones after the pauses given (ms, before chunk n).
struct Feed {
    int chunks;
    std::vector<std::pair<int, int>> pauses; // (chunk, ms before it)
    int pauseBefore(int n) const
    {
        for (const auto &[chunk, ms] : pauses)
            if (chunk == n)
                return ms;
        return 0;
    }
};

// Plays the feed into a clock.
SegmentClock Play(const Feed &feed)
{
    SegmentClock clock;
    int64_t now = kStart;
    for (int n = 0; n < feed.chunks; ++n) {
        now += 150 + feed.pauseBefore(n);
        clock.Chunk(int64_t(n) * 576, 576, {now, kBaud});
    }
    return clock;
}

bool RunTool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(SegmentClock, MarksWhereArrivalLeavesTheLineRateAndOnceAMinute)
{
    struct Case {
        const char *what;
        Feed feed;
        std::vector<int64_t> markOffsets;
    } cases[] = {
        {"a steady full line", {100, {}}, {0}},
        {"a pause of 40 ms", {100, {{50, 40}}}, {0}},
        {"a pause of 60 ms", {100, {{50, 60}}}, {0, 50 * 576}},
        {"the settings page: 12 s", {100, {{30, 12000}, {70, 800}}}, {0, 30 * 576, 70 * 576}},
        {"two and a half minutes", {1000, {}}, {0, 400 * 576, 800 * 576}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SegmentClock clock = Play(c.feed);
        std::vector<int64_t> offsets;
        for (const Mark &m : clock.time().marks)
            offsets.push_back(m.offset);
        EXPECT_EQ(offsets, c.markOffsets);
        // The last byte of every chunk timed within 51 ms of its read; the first byte at kStart.
        EXPECT_EQ(clock.time().startUtcMs(), kStart);
        int64_t now = kStart;
        for (int n = 0; n < c.feed.chunks; ++n) {
            now += 150 + c.feed.pauseBefore(n);
            ASSERT_NEAR(clock.time().UtcOf(int64_t(n + 1) * 576 - 1), double(now), 51) << n;
        }
    }
}

TEST(SegmentClock, ABacklogSentAtOnceStartsNoEarlierThanTheChunkBeforeIt)
{
    // 1.3 s of bytes in the first read 150 ms after the line opened: they came after it opened.
    SegmentClock clock;
    clock.Chunk(0, 4992, {kStart + 150, kBaud, kStart});
    EXPECT_EQ(clock.time().startUtcMs(), kStart);
    SegmentClock unbounded;
    unbounded.Chunk(0, 4992, {kStart + 150, kBaud});
    EXPECT_EQ(unbounded.time().startUtcMs(), kStart + 150 - 1300);
}

TEST(SegmentTimeFiles, TheRecordingThreadTimesEachChunkWhenItIsHandedOver)
{
    // A backlog handed over at once right after the line opened starts when it opened.
    TempDir dir;
    const int64_t opened = NowUtcMs();
    {
        RecordingWriter writer(dir.file("run"), 131072, 33554432, 20, 1 << 20, nullptr);
        writer.SetLineRate(kBaud);
        const QByteArray backlog = PacketRun(2000); // 6000 bytes: 1.56 s of line
        ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t *>(backlog.constData()), int(backlog.size())));
    }
    const std::optional<SegmentTime> time = ZipReader(dir.file("run.Zip")).time(0);
    ASSERT_TRUE(time);
    EXPECT_GE(time->startUtcMs(), opened);
    EXPECT_LE(time->startUtcMs(), NowUtcMs());
}

TEST(SegmentClock, ARateChangeOrAFullIndexBeginsANewSegment)
{
    SegmentClock clock;
    EXPECT_FALSE(clock.NeedsNewSegment({kStart, kBaud})) << "nothing yet";
    clock.Chunk(0, 576, {kStart, kBaud});
    EXPECT_FALSE(clock.NeedsNewSegment({kStart + 150, kBaud}));
    EXPECT_TRUE(clock.NeedsNewSegment({kStart + 150, 1382400}));
    EXPECT_TRUE(clock.NeedsNewSegment({kStart + 150, 0})) << "bytes of no known rate";
    for (int n = 1; n < kMaxMarks; ++n)
        clock.Chunk(int64_t(n) * 576, 576, {kStart + 1000 * n, kBaud}); // each late: a mark
    EXPECT_EQ(clock.time().marks.size(), size_t(kMaxMarks));
    EXPECT_TRUE(clock.NeedsNewSegment({kStart + 1000 * kMaxMarks, kBaud}));
    const QByteArray extra = ExtraField(clock.time());
    EXPECT_LE(extra.size() + 32, 0xFFFF) << "room for minizip's own Zip64 field";
    EXPECT_EQ(FromExtraFields(extra), clock.time());
}

TEST(SegmentTimeFiles, SideFileAndExtraFieldGiveTheTimeBack)
{
    TempDir dir;
    SegmentClock clock = Play({100, {{50, 3000}}});
    const QString side = dir.file("run.000.time");
    ASSERT_TRUE(clock.Save(side));
    EXPECT_EQ(ReadSideFile(side), clock.time());
    // Appended as it grows; a line cut short by a kill is left out.
    clock.Chunk(100 * 576, 576, {kStart + 20000, kBaud});
    ASSERT_TRUE(clock.Save(side));
    EXPECT_EQ(ReadSideFile(side), clock.time());
    QFile file(side);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("58176 17974");
    file.close();
    EXPECT_EQ(ReadSideFile(side), clock.time());
    EXPECT_FALSE(ReadSideFile(dir.write("junk.time", "not a time\n")));
    EXPECT_FALSE(ReadSideFile(dir.file("none.time")));

    // Among other extra fields (a Zip64 one first), and none at all.
    const QByteArray other("\x01\x00\x08\x00" "12345678", 12);
    EXPECT_EQ(FromExtraFields(other + ExtraField(clock.time())), clock.time());
    EXPECT_FALSE(FromExtraFields(other));
    EXPECT_TRUE(ExtraField(SegmentTime()).isEmpty());
}

TEST(SegmentTimeFiles, TheRecorderKeepsEachSegmentsTimeBesideItAndInItsEntry)
{
    TempDir dir;
    const QByteArray packets = PacketRun(192 * 40, 500, 0); // 40 chunks of 576 bytes
    const QString base = dir.file("road");
    {
        // A small buffer and segments of 30 chunks: the first segment reaches the disk early.
        TLogFile log(base, 4096, 30 * 576, 20);
        int64_t now = kStart;
        for (int n = 0; n < 20; ++n) {
            now += n == 10 ? 150 + 5000 : 150; // 5 s without bytes before chunk 10
            log.Write(reinterpret_cast<const uint8_t *>(packets.constData()) + n * 576, 576, {now, kBaud});
        }
        // On disk as the segment grows: the side file beside the segment file.
        const std::optional<SegmentTime> growing = ReadSideFile(SidePath(dir.file("road.000")));
        ASSERT_TRUE(growing);
        EXPECT_EQ(growing->baud, kBaud);
        EXPECT_EQ(growing->startUtcMs(), kStart);
        // The line changes its rate: a new segment (road.001) at 1,382,400 baud.
        for (int n = 20; n < 40; ++n) {
            now += 5;
            log.Write(reinterpret_cast<const uint8_t *>(packets.constData()) + n * 576, 576, {now, 1382400});
        }
        log.Close();
    }
    const QString archive = dir.file("road.Zip");
    ZipReader reader(archive);
    ASSERT_TRUE(reader.isOpen());
    ASSERT_EQ(reader.count(), 2);
    const std::optional<SegmentTime> first = reader.time(0);
    const std::optional<SegmentTime> second = reader.time(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->baud, kBaud);
    EXPECT_EQ(first->startUtcMs(), kStart);
    ASSERT_EQ(first->marks.size(), 2u);
    EXPECT_EQ(first->marks[1].offset, 10 * 576);
    EXPECT_NEAR(double(first->marks[1].utcMs), double(kStart + 150 * 10 + 5000), 1);
    EXPECT_EQ(second->baud, 1382400);
    // The bytes are exactly those received, and no side file is left.
    EXPECT_EQ(*reader.read(0) + *reader.read(1), packets);
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.time"}).isEmpty());

    // Other readers: unzip tests it, Python's zipfile reads the entries and sees the field.
    EXPECT_TRUE(RunTool("unzip", {"-tqq", archive}));
    QByteArray out;
    ASSERT_TRUE(RunTool("python3", {"-c",
                                    "import zipfile, sys\n"
                                    "z = zipfile.ZipFile(sys.argv[1]); z.testzip()\n"
                                    "print(sum(len(z.read(i)) for i in z.namelist()), "
                                    "all(i.extra[:2] == b'LT' for i in z.infolist()))",
                                    archive},
                        &out));
    EXPECT_EQ(out.trimmed(), QByteArray::number(packets.size()) + " True");
}

TEST(SegmentTimeFiles, AnAddOfAKeptOrLeftSegmentTakesItsTimeAlong)
{
    // A killed recording's segment and a kept one are added by the repair under their entry
    // names; their side files go into the entries.
    TempDir dir;
    for (const QString &name : {QStringLiteral("road.003"), QStringLiteral("road.004.kept")}) {
        SCOPED_TRACE(name.toStdString());
        SegmentClock clock = Play({10, {{5, 700}}});
        const QString segment = dir.write(name, PacketRun(1920, 300, 0));
        ASSERT_TRUE(clock.Save(SidePath(segment)));
        const QString archive = dir.file(name + ".Zip");
        ASSERT_TRUE(ziparchive::AddFile(archive, segment, QStringLiteral("road.003")));
        EXPECT_EQ(ZipReader(archive).time(0), clock.time());
        EXPECT_FALSE(QFile::exists(SidePath(segment)));
    }
    // A segment without one: an entry as before.
    const QString archive = dir.file("old.Zip");
    ASSERT_TRUE(ziparchive::AddFile(archive, dir.write("old.000", PacketRun(30)), QStringLiteral("old.000")));
    EXPECT_FALSE(ZipReader(archive).time(0));
}

TEST(SegmentTimeNodes, NodeTimesFollowTheBytesAndMarkTheGaps)
{
    // 100 chunks of 192 packets, a 3 s pause before chunk 50, and an event record of 30 bytes
    // in every tenth chunk (the nodes' count runs behind the bytes: set right, no gap).
    SegmentTime time;
    time.baud = kBaud;
    time.marks = {{0, kStart}, {50 * 606, kStart + 50 * 157 + 3000}};
    std::vector<int32_t> starts;
    int64_t byte = 0;
    for (int n = 0; n < 100; ++n) {
        for (int p = 0; p < 192; ++p, byte += 3)
            starts.push_back(int32_t(byte));
        starts.push_back(int32_t(byte)); // the event record
        byte += 30;
    }
    // 606 bytes a chunk (the event's 30 on 576), 157.8 ms of line: marks at chunk starts.
    time.marks[1] = {50 * 606, std::llround(kStart + 50 * 606 * time.msPerByte() + 3000)};
    NodeTimes times;
    AddNodeTimes(time, starts.data(), int(starts.size()), 0, times);
    const auto gaps = times.GapsIn(0, int64_t(starts.size()));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].node, 50 * 193);
    EXPECT_NEAR(gaps[0].gapMs, 3000, 51);
    for (size_t k = 0; k < starts.size(); ++k)
        ASSERT_NEAR(*times.TimeOf(int64_t(k)), time.UtcOf(starts[k]), 51) << k;
}

TEST(SegmentTimeText, LocalAndUtcTexts)
{
    EXPECT_EQ(IsoUtc(kStart + 345), QStringLiteral("2026-12-17T03:10:00.345Z"));
    EXPECT_EQ(LocalText(kStart).size(), 19);
}

// A segment handed to the store's decoder in buffers of any size, cut anywhere (inside a packet,
// inside an event's text, between a packet's bytes), gives the records and times one decode of
// the whole segment gives; a store too small takes the first records that fit.
TEST(SegmentTimeNodes, ASegmentTakenInBuffersOfAnySizeDecodesAsOneWhole)
{
    QByteArray stream;
    for (int n = 0; n < 400; ++n) {
        stream += PacketRun(150, 100 + n, 3);
        for (const Bytes &p : {Packet3(n % 8, 20000 + n), Packet2(n % 4096), Packet3(2, 7, 0)})
            stream.append(reinterpret_cast<const char *>(p.data()), qsizetype(p.size()));
        if (n % 37 == 0)
            stream += QByteArrayLiteral("#CARTF0,12,26,3,4\r\n");
        if (n % 53 == 0)
            stream += QByteArray("\x01\x02\x7f", 3); // bytes of no packet
    }
    stream += QByteArray("\x12\x34", 2); // a packet cut off by the segment's end
    const auto *data = reinterpret_cast<const uint8_t *>(stream.constData());
    SegmentTime time;
    time.baud = kBaud;
    time.marks = {{0, kStart}, {stream.size() / 2, kStart + 60000}}; // a gap halfway

    TLaserDecode decoder;
    for (const bool timed : {true, false}) {
        std::vector<LaserNode> whole(size_t(stream.size()));
        NodeTimes wholeTimes;
        const int count = DecodeTimed(decoder, whole.data(), int(whole.size()), data, int(stream.size()), 30000,
                                      timed ? &time : nullptr, wholeTimes);
        ASSERT_GT(count, 60000);
        ASSERT_EQ(wholeTimes.GapsIn(0, count).size(), timed ? 1u : 0u);
        for (const int capacity : {int(stream.size()), count / 3}) {
            for (const int buffer : {1, 7, 4096, 40000, 100003, int(stream.size())}) {
                SCOPED_TRACE(testing::Message() << "timed " << timed << " capacity " << capacity << " buffer " << buffer);
                NodeStore store;
                ASSERT_TRUE(store.Allocate(capacity));
                StoreDecoder decode(decoder, store, 30000, timed ? &time : nullptr, stream.size());
                // Each buffer is spoilt once handed over: nothing may be read from it later.
                std::vector<uint8_t> piece;
                for (int at = 0; at < stream.size(); at += buffer) {
                    piece.assign(data + at, data + std::min<qsizetype>(at + buffer, stream.size()));
                    decode.Decode(piece.data(), int(piece.size()));
                    std::fill(piece.begin(), piece.end(), uint8_t(0x81));
                }
                const int expected = std::min(count, capacity);
                ASSERT_EQ(decode.Finish(), expected);
                bool same = true;
                for (int i = 0; i < expected && same; ++i) {
                    const LaserNode node = store[i];
                    same = std::memcmp(&node, &whole[size_t(i)], sizeof node) == 0;
                    EXPECT_TRUE(same) << "record " << i;
                }
                if (!timed) {
                    EXPECT_TRUE(store.times().empty());
                    continue;
                }
                for (int i = 0; i < expected; i += 997)
                    ASSERT_EQ(store.times().TimeOf(i), wholeTimes.TimeOf(i)) << i;
                EXPECT_EQ(store.times().GapsIn(0, expected).size(), wholeTimes.GapsIn(0, expected).size());
            }
        }
    }
}
