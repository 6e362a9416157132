// Time of a whole laserflash process upgrading 32 KiB of FLASH plus the 768-byte XDATA image
// (read back and verified) at 115200 baud against paced loader-sim processes, one and four
// boards at once, beside the line time: the bytes both ways at 10 bits a byte as the simulator
// counts them, plus the fixed pauses of the rate change (5, 20 and 10 ms). Run by hand:
//   build/bench/laserflash_bench
// Counters: line_s (the slowest board's line time plus the pauses), per_line (process time over
// it). Four boards beside one: the ratio of the two rows' times.
#include "LoaderSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr double kFixedPausesS = 0.035;

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// The line time a simulator reports at the end of an upgrade, in seconds; 0 when none came.
double lineSeconds(LoaderSimProcess &sim)
{
    const QRegularExpression summary(QStringLiteral("line time ([0-9.]+) s"));
    const QRegularExpressionMatch m = summary.match(sim.nextLine(10000));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

void LaserFlash32KiB(benchmark::State &state)
{
    const int boards = int(state.range(0));
    QTemporaryDir dir;
    const QString settings = writeFile(dir, QStringLiteral("mcuflash.ini"), QByteArray());
    const QString xdata = writeFile(dir, QStringLiteral("xdata.bin"), pattern(0xF400 + 768, 1));
    const QString flash = writeFile(dir, QStringLiteral("flash.bin"), pattern(32768, 2));
    std::vector<std::unique_ptr<LoaderSimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < boards; ++i) {
        const int com = 60 + i;
        sims.push_back(std::make_unique<LoaderSimProcess>(QStringList{"--settings", settings, "--com", QString::number(com)}));
        if (sims.back()->waitReady(com).isEmpty()) {
            state.SkipWithError("the simulated loader did not start");
            return;
        }
        ports << QStringLiteral("COM%1").arg(com);
    }
    double line = 0;
    double total = 0;
    for (auto _ : state) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(LASERFLASH),
                      QStringList{"--settings", settings, "--rate", "115200", xdata, flash} + ports);
        const bool ended = process.waitForFinished(120000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (!ended || process.exitCode() != 0) {
            state.SkipWithError("laserflash did not verify every board");
            return;
        }
        double slowest = 0;
        for (auto &sim : sims)
            slowest = std::max(slowest, lineSeconds(*sim));
        line += slowest + kFixedPausesS;
        total += seconds;
    }
    state.counters["line_s"] = line / double(state.iterations());
    state.counters["per_line"] = line > 0 ? total / line : 0;
}

} // namespace

BENCHMARK(LaserFlash32KiB)->ArgName("boards")->Arg(1)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
