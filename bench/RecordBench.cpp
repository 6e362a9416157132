// Recording and history files: finishing a 32 MiB segment into an archive (beside "zip -6" of
// the same file); the time and the bytes written of the 1st, 50th and 100th add to one archive
// (scaled: segments of 1 MiB, the archive's 100 entries as in a recording); the longest time the
// live loop's tick spends handing chunks to the recording over a run at 1,382,400 baud with
// segment roll-overs (scaled: segments of 1 MiB, so they roll over every 7.6 s), beside the
// same run recorded synchronously in the tick; loading a 32 MiB entry from an archive into node
// records (beside "unzip -p" of the same entry), the text export of 1,000,000 nodes, and the
// laserexport program on the 32 MiB entry (whole process, beside "unzip -p" of it); paired runs
// of laserexport (text and CSV) and "unzip -p", both to /dev/null, on the 32 MiB entry and on a
// ring of 20 archives of 10 entries of 4 MiB, with the median of the wall-clock ratios. The
// segment is the simulated scanner's stream at 115200 baud.
#include "ExportText.h"
#include "HistoryData.h"
#include "LaserNode.h"
#include "LogFile.h"
#include "NodeArray.h"
#include "RecordingWriter.h"
#include "ScannerStream.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "RecordNames.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kSegmentSize = 33554432;

struct Fixture {
    QTemporaryDir dir;
    QString segment = dir.filePath(QStringLiteral("bench.000"));
    QString archive = dir.filePath(QStringLiteral("bench.Zip"));

    Fixture()
    {
        scannersim::StreamGenerator stream(1, 11520);
        std::string bytes;
        bytes.reserve(kSegmentSize + 64);
        while (bytes.size() < size_t(kSegmentSize))
            stream.next(bytes, 30, 1500);
        bytes.resize(kSegmentSize);
        QFile file(segment);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::abort();
        file.close();
        if (!ziparchive::AddFile(archive, segment, QStringLiteral("bench.000")))
            std::abort();
    }
    QString quoted(const QString &path) const { return QLatin1Char('\'') + path + QLatin1Char('\''); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_AddToZip32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("add.Zip"));
    for (auto _ : state) {
        QFile::remove(target);
        if (!ziparchive::AddFile(target, f.segment, QStringLiteral("bench.000")))
            state.SkipWithError("AddFile failed");
    }
    state.counters["archive_MiB"] = double(QFileInfo(target).size()) / 1048576.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentSize);
}

void BM_Zip6Command32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("cmd.zip"));
    const std::string command = ("zip -q -6 -j " + f.quoted(target) + ' ' + f.quoted(f.segment)).toStdString();
    for (auto _ : state) {
        QFile::remove(target);
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
    }
    state.counters["archive_MiB"] = double(QFileInfo(target).size()) / 1048576.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentSize);
}

constexpr int kScaledSegment = 1 << 20;

// Bytes this process has handed to write() so far.
int64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

QByteArray ScannerBytes(int size, uint32_t seed)
{
    scannersim::StreamGenerator stream(seed, 11520);
    std::string bytes;
    while (bytes.size() < size_t(size))
        stream.next(bytes, 30, 1500);
    return QByteArray(bytes.data(), size);
}

// Archives holding 0, 49 and 99 scaled segments, and the segment to add to them.
struct AddFixture {
    QTemporaryDir dir;
    QString segment = dir.filePath(QStringLiteral("add.000"));
    QString archive = dir.filePath(QStringLiteral("add.Zip"));

    AddFixture()
    {
        for (int k = 0; k < 99; ++k) {
            write(ScannerBytes(kScaledSegment, uint32_t(k + 2)));
            if (!ziparchive::AddFile(archive, segment, QStringLiteral("add.%1").arg(k, 3, 10, QLatin1Char('0'))))
                std::abort();
            if (k == 48 || k == 98)
                QFile::copy(archive, snapshot(k + 1));
        }
        write(ScannerBytes(kScaledSegment, 1));
    }
    void write(const QByteArray &bytes) const
    {
        QFile file(segment);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    QString snapshot(int entries) const { return dir.filePath(QStringLiteral("held%1.Zip").arg(entries)); }
};

AddFixture &addFixture()
{
    static AddFixture f;
    return f;
}

// The n-th add (state.range(0)) to one archive: the archive holds n - 1 entries before.
void BM_AddNthEntry1MiB(benchmark::State &state)
{
    AddFixture &f = addFixture();
    const int held = int(state.range(0)) - 1;
    const QString target = f.dir.filePath(QStringLiteral("target.Zip"));
    int64_t written = 0;
    int64_t grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        if (held > 0 && !QFile::copy(f.snapshot(held), target))
            std::abort();
        const int64_t before = QFileInfo(target).size();
        const int64_t wcharBefore = BytesWritten();
        state.ResumeTiming();
        if (!ziparchive::AddFile(target, f.segment, QStringLiteral("add.%1").arg(held, 3, 10, QLatin1Char('0'))))
            state.SkipWithError("AddFile failed");
        state.PauseTiming();
        written = BytesWritten() - wcharBefore;
        grown = QFileInfo(target).size() - before;
        state.ResumeTiming();
    }
    state.counters["written_KiB"] = double(written) / 1024.0;
    state.counters["archive_grew_KiB"] = double(grown) / 1024.0;
}

// A run of the live loop at 1,382,400 baud (138,240 bytes a second: 20,736 bytes a 150 ms tick,
// handed over in chunks of at most 10000 bytes) for 30 s of recording, through several segment
// roll-overs; the longest tick spent handing its chunks over. With the recording thread the
// tick only queues; synchronously (range 0) a roll-over compresses and appends inside the tick.
void BM_LongestTickStall1382400Baud(benchmark::State &state)
{
    const bool threaded = state.range(0) != 0;
    constexpr int kBytesPerTick = 20736;
    constexpr int kTicks = 200; // 30 s
    const QByteArray stream = ScannerBytes(kBytesPerTick * kTicks, 5);
    double longestMs = 0;
    int rollOvers = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("stall.Zip"));
        std::unique_ptr<RecordingWriter> queued;
        std::unique_ptr<TLogFile> direct;
        if (threaded)
            queued = std::make_unique<RecordingWriter>(name, 131072, kScaledSegment, 20, 64 << 20, nullptr);
        else
            direct = std::make_unique<TLogFile>(name, 131072, kScaledSegment, 20);
        auto next = std::chrono::steady_clock::now();
        for (int t = 0; t < kTicks; ++t) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(150);
            QElapsedTimer tick;
            tick.start();
            for (int done = 0; done < kBytesPerTick;) {
                const int n = std::min(10000, kBytesPerTick - done);
                const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData()) + t * kBytesPerTick + done;
                if (queued)
                    queued->Write(bytes, n);
                else
                    direct->Write(bytes, n);
                done += n;
            }
            longestMs = std::max(longestMs, double(tick.nsecsElapsed()) / 1e6);
        }
        if (queued)
            queued->Finish();
        rollOvers = kBytesPerTick * kTicks / kScaledSegment;
        if (queued && queued->LostBytes() != 0)
            state.SkipWithError("the queue overflowed");
    }
    state.counters["longest_tick_ms"] = longestMs;
    state.counters["segments_finished"] = rollOvers;
}

// What a load of an archive entry does: read the entry into memory and decode it in one call
// into the node array, which the capacity rule has made large enough. With reuse, the array is
// there already (stepping through the entries of a recording); without, it is allocated first
// (the first entry of that size).
void LoadEntry(benchmark::State &state, bool reuse)
{
    Fixture &f = fixture();
    TLaserDecode decoder;
    const int capacity = historydata::LoadCapacity(1000000, kSegmentSize);
    std::unique_ptr<LaserNode[]> array;
    if (reuse)
        array = AllocateNodeArray(size_t(capacity));
    int nodes = 0;
    for (auto _ : state) {
        ZipReader reader(f.archive);
        const std::optional<QByteArray> bytes = reader.read(0);
        if (!bytes) {
            state.SkipWithError("read failed");
            break;
        }
        if (!reuse) {
            array.reset();
            array = AllocateNodeArray(size_t(capacity));
        }
        nodes = decoder.Decode(array.get(), capacity, reinterpret_cast<const uint8_t *>(bytes->constData()),
                               int(bytes->size()), 30000);
        benchmark::DoNotOptimize(array.get());
    }
    state.counters["nodes"] = nodes;
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentSize);
}

void BM_LoadEntry32MiB(benchmark::State &state)
{
    LoadEntry(state, true);
}

void BM_LoadEntry32MiBNewArray(benchmark::State &state)
{
    LoadEntry(state, false);
}

void BM_ReadEntry32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        ZipReader reader(f.archive);
        benchmark::DoNotOptimize(reader.read(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentSize);
}

// What /usr/bin/time tells of a whole process: its peak resident memory and the processor time
// it took (user and system), which a busy machine inflates less than the wall-clock time.
struct ProcessCost {
    double peakMiB = -1;
    double cpuMs = 0;
};

// Runs command as a whole process under /usr/bin/time; peakMiB is negative when it failed.
ProcessCost RunTimed(const Fixture &f, const QString &command)
{
    const QString costFile = f.dir.filePath(QStringLiteral("cost.txt"));
    const std::string timed = ("/usr/bin/time -f '%M %U %S' -o " + f.quoted(costFile) + ' ' + command).toStdString();
    QFile cost(costFile);
    if (std::system(timed.c_str()) != 0 || !cost.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = cost.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return {};
    return {fields[0].toDouble() / 1024.0, (fields[1].toDouble() + fields[2].toDouble()) * 1000.0};
}

// Runs command once per iteration and puts its cost into the counters.
void RunCommand(benchmark::State &state, const Fixture &f, const QString &command)
{
    ProcessCost sum;
    sum.peakMiB = 0;
    for (auto _ : state) {
        const ProcessCost run = RunTimed(f, command);
        if (run.peakMiB < 0) {
            state.SkipWithError("command failed");
            return;
        }
        sum.peakMiB = std::max(sum.peakMiB, run.peakMiB);
        sum.cpuMs += run.cpuMs;
    }
    state.counters["peak_MiB"] = sum.peakMiB;
    state.counters["process_cpu_ms"] = sum.cpuMs / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegmentSize);
}

void BM_UnzipCommand32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    RunCommand(state, f, "sh -c \"unzip -p " + f.quoted(f.archive) + " bench.000 > /dev/null\"");
}

void BM_LaserexportCommand32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("export.txt"));
    RunCommand(state, f, QStringLiteral(LASEREXPORT " ") + f.quoted(f.archive) + ' ' + f.quoted(out));
    state.counters["file_MiB"] = double(QFileInfo(out).size()) / 1048576.0;
}

// A whole process's wall-clock time, peak resident memory and processor time.
struct ProcessRun {
    double wallMs = -1;
    ProcessCost cost;
};

ProcessRun RunWallTimed(const Fixture &f, const QString &command)
{
    QElapsedTimer clock;
    clock.start();
    ProcessRun run;
    run.cost = RunTimed(f, command);
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Paired runs of command and its peer, one after the other in each iteration: the medians of
// the wall-clock ratio and of each one's times, and the command's largest peak memory.
void RunPaired(benchmark::State &state, const Fixture &f, const QString &command, const QString &peer)
{
    std::vector<double> ratios, wall, peerWall, cpu, peerCpu;
    double peak = 0;
    for (auto _ : state) {
        const ProcessRun theirs = RunWallTimed(f, peer);
        const ProcessRun ours = RunWallTimed(f, command);
        if (ours.cost.peakMiB < 0 || theirs.cost.peakMiB < 0) {
            state.SkipWithError("command failed");
            return;
        }
        ratios.push_back(ours.wallMs / theirs.wallMs);
        wall.push_back(ours.wallMs);
        peerWall.push_back(theirs.wallMs);
        cpu.push_back(ours.cost.cpuMs);
        peerCpu.push_back(theirs.cost.cpuMs);
        peak = std::max(peak, ours.cost.peakMiB);
    }
    state.counters["median_ratio"] = Median(ratios);
    state.counters["median_ms"] = Median(wall);
    state.counters["unzip_median_ms"] = Median(peerWall);
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["unzip_cpu_ms"] = Median(peerCpu);
    state.counters["peak_MiB"] = peak;
}

// range(0): 0 the text export, 1 CSV.
void BM_ExportBesideUnzip32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString format = state.range(0) ? QStringLiteral(" --csv ") : QStringLiteral(" ");
    RunPaired(state, f, QStringLiteral(LASEREXPORT) + format + f.quoted(f.archive) + QStringLiteral(" /dev/null"),
              "sh -c \"unzip -p " + f.quoted(f.archive) + " bench.000 > /dev/null\"");
}

constexpr int kRingArchives = 20;
constexpr int kRingEntries = 10;
constexpr int kRingEntryBytes = 4 << 20;

// A ring of 20 archives with 10 entries of 4 MiB each.
struct RingFixture : Fixture {
    QString base = dir.filePath(QStringLiteral("ring"));
    RingFixture()
    {
        const QString segment = dir.filePath(QStringLiteral("ring.seg"));
        for (int j = 0; j < kRingArchives; ++j) {
            for (int k = 0; k < kRingEntries; ++k) {
                QFile file(segment);
                const QByteArray bytes = ScannerBytes(kRingEntryBytes, uint32_t(100 + j * kRingEntries + k));
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
                    std::abort();
                file.close();
                if (!ziparchive::AddFile(recordnames::ArchivePath(base, j), segment,
                                         QStringLiteral("ring.%1").arg(k, 3, 10, QLatin1Char('0'))))
                    std::abort();
            }
        }
        QFile::remove(segment);
    }
};

void BM_RingCsvBesideUnzip(benchmark::State &state)
{
    static RingFixture f;
    QString unzipAll = QStringLiteral("sh -c \"for a in");
    for (int j = 0; j < kRingArchives; ++j)
        unzipAll += ' ' + f.quoted(recordnames::ArchivePath(f.base, j));
    unzipAll += QStringLiteral("; do unzip -p \\\"\\$a\\\"; done > /dev/null\"");
    RunPaired(state, f, QStringLiteral(LASEREXPORT " --ring --csv ") + f.quoted(f.base) + QStringLiteral(" /dev/null"),
              unzipAll);
}

void BM_Export1MNodes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.txt"));
    std::unique_ptr<LaserNode[]> nodes(new LaserNode[1000000]);
    for (int i = 0; i < 1000000; ++i) {
        nodes[size_t(i)] = LaserNode{};
        nodes[size_t(i)].dist = 450 + (i * 7) % 1100;
    }
    for (auto _ : state) {
        if (!exporttext::WriteFile(path, nodes.get(), 1000000))
            state.SkipWithError("export failed");
    }
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / 1048576.0;
}

} // namespace

BENCHMARK(BM_AddToZip32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Zip6Command32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AddNthEntry1MiB)->Arg(1)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LongestTickStall1382400Baud)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoadEntry32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadEntry32MiBNewArray)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadEntry32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnzipCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LaserexportCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportBesideUnzip32MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_RingCsvBesideUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Export1MNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

BENCHMARK_MAIN();
