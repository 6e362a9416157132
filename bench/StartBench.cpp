// The first load as the user meets it: a fresh "lasermon FILE" process, from its start until the
// loaded trace is painted on screen (the program's LASERMON_EXIT_AFTER_DRAW=1 ends it there, once
// the display has the picture, without the window's teardown),
// for a 32 MiB archive entry, beside "unzip -p" of the same entry to /dev/null. Both are timed
// as whole processes in the same run, with their peak memory and processor time. The window
// needs a display: run under xvfb-run (or with QT_QPA_PLATFORM=offscreen). The entry is the
// simulated scanner's stream at 115200 baud. LASERMON_PEER, when set, names another lasermon
// (another branch's build) timed beside this one in the same run. The window's own load (a step
// to an entry reads it so) is timed too, on an archive whose first entry is damaged. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true to alternate them.
#include "ScannerStream.h"
#include "ZipArchive.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kEntrySize = 33554432;

// The archive at path with the data of its first entry spoiled, so its CRC no longer matches.
void SpoilFirstEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        std::abort();
    QByteArray bytes = file.readAll();
    const int nameLength = uchar(bytes[26]) | uchar(bytes[27]) << 8;
    const int extraLength = uchar(bytes[28]) | uchar(bytes[29]) << 8;
    const int data = 30 + nameLength + extraLength;
    for (int i = data + 8; i < data + 40; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    if (!file.seek(0) || file.write(bytes) != bytes.size())
        std::abort();
}

struct Fixture {
    QTemporaryDir dir;
    QString archive = dir.filePath(QStringLiteral("bench.Zip"));
    // A damaged small entry, then the same 32 MiB entry: the file given at start is not taken
    // from the start-up read, and the window's own load steps over the first entry to read it.
    QString stepped = dir.filePath(QStringLiteral("stepped.Zip"));

    Fixture()
    {
        scannersim::StreamGenerator stream(1, 11520);
        std::string bytes;
        bytes.reserve(kEntrySize + 64);
        while (bytes.size() < size_t(kEntrySize))
            stream.next(bytes, 30, 1500);
        bytes.resize(kEntrySize);
        const QString segment = dir.filePath(QStringLiteral("bench.000"));
        QFile file(segment);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::abort();
        file.close();
        if (!ziparchive::AddFile(archive, segment, QStringLiteral("bench.000")))
            std::abort();
        const QString small = dir.filePath(QStringLiteral("small.000"));
        QFile head(small);
        if (!head.open(QIODevice::WriteOnly) || head.write(bytes.data(), 65536) != 65536)
            std::abort();
        head.close();
        if (!ziparchive::AddFile(stepped, small, QStringLiteral("small.000"))
            || !ziparchive::AddFile(stepped, segment, QStringLiteral("bench.000")))
            std::abort();
        SpoilFirstEntry(stepped);
        QFile::remove(segment);
        QFile::remove(small);
    }
    QString quoted(const QString &path) const { return QLatin1Char('\'') + path + QLatin1Char('\''); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Runs command once per iteration as a whole process under /usr/bin/time; the counters get its
// peak resident memory and the processor time it took (user and system).
void RunCommand(benchmark::State &state, const QString &command)
{
    Fixture &f = fixture();
    const QString costFile = f.dir.filePath(QStringLiteral("cost.txt"));
    const std::string timed = ("/usr/bin/time -f '%M %U %S' -o " + f.quoted(costFile) + ' ' + command).toStdString();
    double peakMiB = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        QFile cost(costFile);
        if (std::system(timed.c_str()) != 0 || !cost.open(QIODevice::ReadOnly)) {
            state.SkipWithError("command failed");
            return;
        }
        const QList<QByteArray> fields = cost.readAll().simplified().split(' ');
        if (fields.size() != 3) {
            state.SkipWithError("no cost");
            return;
        }
        peakMiB = std::max(peakMiB, fields[0].toDouble() / 1024.0);
        cpuMs += (fields[1].toDouble() + fields[2].toDouble()) * 1000.0;
    }
    state.counters["peak_MiB"] = peakMiB;
    state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}

// LASERMON_EXIT_AFTER_DRAW=1 program file: the process ends once the loaded trace is painted.
void RunLasermon(benchmark::State &state, const QString &program, const QString &file)
{
    Fixture &f = fixture();
    RunCommand(state, QStringLiteral("env LASERMON_EXIT_AFTER_DRAW=1 ") + f.quoted(program) + ' ' + f.quoted(file));
}

// The same with the lasermon LASERMON_PEER names.
void RunPeer(benchmark::State &state, const QString &file)
{
    const char *peer = std::getenv("LASERMON_PEER");
    if (!peer) {
        state.SkipWithError("LASERMON_PEER not set");
        return;
    }
    RunLasermon(state, QString::fromLocal8Bit(peer), file);
}

void BM_LasermonOpens32MiB(benchmark::State &state)
{
    RunLasermon(state, QStringLiteral(LASERMON), fixture().archive);
}

void BM_PeerLasermonOpens32MiB(benchmark::State &state)
{
    RunPeer(state, fixture().archive);
}

// The window's own load (as a step to the next entry reads it), memory above all.
void BM_LasermonStepsOverADamagedEntryTo32MiB(benchmark::State &state)
{
    RunLasermon(state, QStringLiteral(LASERMON), fixture().stepped);
}

void BM_PeerLasermonStepsOverADamagedEntryTo32MiB(benchmark::State &state)
{
    RunPeer(state, fixture().stepped);
}

void BM_UnzipCommand32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    RunCommand(state, "sh -c \"unzip -p " + f.quoted(f.archive) + " bench.000 > /dev/null\"");
}

} // namespace

BENCHMARK(BM_UnzipCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_LasermonOpens32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_PeerLasermonOpens32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_UnzipCommand32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_LasermonStepsOverADamagedEntryTo32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerLasermonStepsOverADamagedEntryTo32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
