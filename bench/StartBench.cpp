// The first load as the user meets it: a fresh "lasermon FILE" process, from its start until the
// loaded trace is painted on screen (the program's LASERMON_EXIT_AFTER_DRAW=1 ends it there),
// for a 32 MiB archive entry, beside "unzip -p" of the same entry to /dev/null. Both are timed
// as whole processes in the same run, with their peak memory and processor time. The window
// needs a display: run under xvfb-run (or with QT_QPA_PLATFORM=offscreen). The entry is the
// simulated scanner's stream at 115200 baud. LASERMON_PEER, when set, names another lasermon
// (another branch's build) timed beside this one in the same run. Run with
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

struct Fixture {
    QTemporaryDir dir;
    QString archive = dir.filePath(QStringLiteral("bench.Zip"));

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
        QFile::remove(segment);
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

void BM_LasermonOpens32MiB(benchmark::State &state)
{
    Fixture &f = fixture();
    RunCommand(state, QStringLiteral("env LASERMON_EXIT_AFTER_DRAW=1 " LASERMON " ") + f.quoted(f.archive));
}

void BM_PeerLasermonOpens32MiB(benchmark::State &state)
{
    const char *peer = std::getenv("LASERMON_PEER");
    if (!peer) {
        state.SkipWithError("LASERMON_PEER not set");
        return;
    }
    Fixture &f = fixture();
    RunCommand(state, QStringLiteral("env LASERMON_EXIT_AFTER_DRAW=1 ") + f.quoted(QString::fromLocal8Bit(peer)) + ' '
                          + f.quoted(f.archive));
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

BENCHMARK_MAIN();
