// Recording and history files: finishing a 32 MiB segment into an archive (beside "zip -6" of
// the same file), loading a 32 MiB entry from an archive into node records (beside "unzip -p"
// of the same entry), the text export of 1,000,000 nodes, and the laserexport program on the
// 32 MiB entry (whole process, beside "unzip -p" of it). The segment is the simulated scanner's
// stream at 115200 baud.
#include "ExportText.h"
#include "HistoryData.h"
#include "LaserNode.h"
#include "NodeArray.h"
#include "ScannerStream.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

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
BENCHMARK(BM_LoadEntry32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadEntry32MiBNewArray)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadEntry32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnzipCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LaserexportCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Export1MNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

BENCHMARK_MAIN();
