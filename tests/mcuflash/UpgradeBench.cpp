// Time of a one-key upgrade of a 32 KiB FLASH image (with the 768-byte XDATA image) against the
// simulated loader, both directions paced at 115200 baud after the handshake at 9600, beside the
// time the bytes alone need on the line (as the simulator counts them); without the read-back
// (argument 0) and with it (argument 1). Run by hand:
//   build/tests/mcuflash/mcuflash_upgrade_bench
#include "LoaderSimProcess.h"
#include "MemoLines.h"
#include "ScriptedDialogs.h"
#include "main.h"

#include "Comm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + (i >> 8));
    return bytes;
}

// Runs the event loop (sleeping while there is nothing to do, as the program does) until the
// upgrade has finished; false after two minutes. The state is looked at every 2 ms, which costs
// the window next to nothing.
bool waitForEnd(TFrmMain &form)
{
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!form.Upgrade.Running())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return !form.Upgrade.Running();
}

// The line time the simulator reports at the end of an upgrade, in seconds; 0 when none came.
double lineSeconds(LoaderSimProcess &sim)
{
    const QRegularExpression summary(QStringLiteral("line time ([0-9.]+) s"));
    const QRegularExpressionMatch m = summary.match(sim.nextLine(10000));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

void OneKeyUpgrade32KiB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString settings = writeFile(dir, QStringLiteral("mcuflash.ini"), QByteArray());
    LoaderSimProcess sim({"--settings", settings, "--com", "43"});
    const QString device = sim.waitReady(43);
    ScriptedDialogs dialogs;
    TFrmMain form(settings, [] { return QStringList(); });
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(device));
    form.ComboBox1Change();
    form.btnSwitchClick();
    form.Edit7->setText(writeFile(dir, QStringLiteral("xdata.bin"), pattern(0xF400 + 768)));
    form.Edit8->setText(writeFile(dir, QStringLiteral("flash.bin"), pattern(32768)));
    form.ComboBox7->setCurrentIndex(8); // 115200
    form.cbVerify->setChecked(state.range(0) != 0);
    if (device.isEmpty() || !form.Comm1->IsOpen()) {
        state.SkipWithError("the simulated loader could not be reached");
        return;
    }
    double line = 0;
    double upgrade = 0;
    for (auto _ : state) {
        form.Button9Click();
        QElapsedTimer clock;
        clock.start();
        dialogs.messageAnswers.push_back(MsgResult::Yes);
        form.Button20Click();
        const bool ended = waitForEnd(form);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        upgrade += seconds;
        if (!ended || !LinesText(form.Memo3).contains(QStringLiteral("MCU:升级成功!"))) {
            state.SkipWithError("the upgrade did not succeed");
            return;
        }
        line += lineSeconds(sim);
    }
    state.counters["line_s"] = line / double(state.iterations());
    state.counters["upgrade_per_line"] = line > 0 ? upgrade / line : 0;
}

} // namespace

BENCHMARK(OneKeyUpgrade32KiB)->ArgName("verify")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
