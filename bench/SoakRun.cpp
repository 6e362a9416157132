// lasermon_soak: a long run of the main window against the simulated scanner with recording on
// (or, with --no-record, the live view only). The simulator streams a given number of bytes (paced
// at a given line rate, or as fast as the window takes them; with --overrun losing what the
// terminal cannot take, as a real line does) and writes everything it sends to a file; the window connects at the
// highest rate the port dialog accepts, records into the ring of archives and runs on its own
// timer, as it does for a user. Once a second the harness notes resident memory and the node
// array. When the simulator has sent everything it closes its line, and the window finishes the
// recording and closes the port as for any device that goes away. The harness then compares the
// archives, entry by entry, with the end of what the simulator sent: only the bytes the terminal
// held before the port was opened (purged at the open) may be missing. Prints its figures, the
// process's processor time while connected among them, and exits non-zero when a byte was lost
// on the line or in the recording, or changed. Run by scripts/soak.
#include "KVXDlg.h"

#include "ComPorts.h"
#include "IniFile.h"
#include "RecordNames.h"
#include "RecordingRing.h"
#include "ScriptedDialogs.h"
#include "SerialPort.h"
#include "SetPortDlg.h"
#include "ZipArchive.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kCom = 40;
constexpr int kTopBaud = 1382400;
constexpr int kWarmupSeconds = 60;
// Most a pseudo terminal holds while nobody reads it: what the simulator may send before the
// window opens the port, to be purged there.
constexpr qint64 kTerminalHoldsAtMost = 65536;

struct Options {
    QString sim;
    qint64 bytes = 0;
    QString pace; // simulator line rate; empty: as fast as the window takes the bytes
    QString dir;
    bool overrun = false; // the simulator drops what the terminal cannot take, as a real line does
    bool record = true;
};

struct Sample {
    double seconds;
    qint64 received;
    int nodeCount;
    long rssKiB;
};

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool parse(const QApplication &app, Options &o)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak run of lasermon against scanner-sim with recording on."));
    parser.addHelpOption();
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("Path of scanner-sim."), QStringLiteral("path"));
    const QCommandLineOption bytes(QStringLiteral("bytes"), QStringLiteral("Bytes the simulator sends."),
                                   QStringLiteral("n"));
    const QCommandLineOption pace(QStringLiteral("pace-baud"),
                                  QStringLiteral("Simulator line rate (default: as fast as the window takes)."),
                                  QStringLiteral("baud"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Folder for the recording (default: a temporary one)."),
                                 QStringLiteral("dir"));
    const QCommandLineOption overrun(QStringLiteral("overrun"),
                                     QStringLiteral("The simulator loses what the terminal cannot take (needs --pace-baud)."));
    const QCommandLineOption noRecord(QStringLiteral("no-record"), QStringLiteral("Only the live view, no recording."));
    parser.addOptions({sim, bytes, pace, dir, overrun, noRecord});
    parser.process(app);
    bool ok = false;
    o.sim = parser.value(sim);
    o.bytes = parser.value(bytes).toLongLong(&ok);
    o.pace = parser.value(pace);
    o.dir = parser.value(dir);
    o.overrun = parser.isSet(overrun);
    o.record = !parser.isSet(noRecord);
    if (o.sim.isEmpty() || !ok || o.bytes <= 0 || (o.overrun && o.pace.isEmpty())) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return false;
    }
    return true;
}

// User and system time of the whole process so far.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Bytes the simulator lost on the line after the port was first read, from its summary; 0 when
// it ran without --overrun, -1 when its summary does not say.
qint64 lostOnTheLine(const QByteArray &summary)
{
    if (!summary.contains("terminal could not take"))
        return summary.contains("scanner-sim: sent") ? 0 : -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("lost (\\d+) bytes the terminal")).match(QString::fromUtf8(summary));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Calls take(name, bytes) for every entry of the recording's archives in ring order; false when
// an entry cannot be read or take refuses it.
template <typename Take>
bool forEachEntry(const QString &base, Take take)
{
    for (const QString &path : RecordingRing::Named(base, 20).Files()) {
        if (!path.endsWith(QStringLiteral(".Zip")) || !QFile::exists(path))
            continue;
        ZipReader reader(path);
        for (int i = 0; i < reader.count(); ++i) {
            const std::optional<QByteArray> entry = reader.read(i);
            if (!entry || !take(reader.name(i), *entry)) {
                std::printf("entry %s of %s: %s\n", qPrintable(reader.name(i)), qPrintable(path),
                            entry ? "differs from what was sent" : qPrintable(reader.error()));
                return false;
            }
        }
    }
    return true;
}

// The recorded byte count when the recording equals the end of what the simulator sent, else -1.
qint64 compareRecording(const QString &base, const QString &sentPath)
{
    qint64 recorded = 0;
    if (!forEachEntry(base, [&](const QString &, const QByteArray &bytes) { return recorded += bytes.size(), true; }))
        return -1;
    QFile sent(sentPath);
    if (!sent.open(QIODevice::ReadOnly) || !sent.seek(sent.size() - recorded)) {
        std::printf("cannot read %s\n", qPrintable(sentPath));
        return -1;
    }
    return forEachEntry(base, [&](const QString &, const QByteArray &bytes) { return sent.read(bytes.size()) == bytes; })
               ? recorded
               : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Options options;
    if (!parse(app, options))
        return 2;
    QTemporaryDir scratch;
    const QString dir = options.dir.isEmpty() ? scratch.path() : options.dir;
    const QString settings = dir + QStringLiteral("/lasermon.ini");
    const QString sentPath = dir + QStringLiteral("/sent.bin");
    const QString recording = dir + QStringLiteral("/soak.Zip");

    QStringList simArguments{QStringLiteral("--settings"), settings,       QStringLiteral("--com"),
                             QString::number(kCom),        QStringLiteral("--bytes"), QString::number(options.bytes),
                             QStringLiteral("--record"),   sentPath};
    // Both ends at one rate: the simulated line garbles what a mismatched end receives.
    const QString lineRate = options.pace.isEmpty() ? QString::number(kTopBaud) : options.pace;
    simArguments << QStringLiteral("--baud") << lineRate;
    if (options.pace.isEmpty())
        simArguments << QStringLiteral("--unthrottled");
    if (options.overrun)
        simArguments << QStringLiteral("--overrun");
    QProcess sim; // its summary, on its error channel, is read at the end
    sim.start(options.sim, simArguments);
    if (!sim.waitForReadyRead(10000)) {
        std::printf("scanner-sim did not start\n");
        return 1;
    }

    ScriptedDialogs dialogs;
    dialogs.modalAnswers.push_back([lineRate](QDialog &d) {
        auto &form = static_cast<TSetPortForm &>(d);
        form.ComboBoxComList->setEditText(QStringLiteral("COM%1").arg(kCom));
        form.ComboBox2->setEditText(lineRate);
        form.Button1Click();
        return form.result();
    });
    TfrmKVX window(settings);
    if (!window.port) {
        std::printf("lasermon did not connect\n");
        return 1;
    }
    if (options.record) {
        dialogs.fileAnswers.push_back(recording);
        window.btnOpenSaveLogFile->click();
        if (!window.logWriter) {
            std::printf("recording did not start\n");
            return 1;
        }
    }

    std::vector<Sample> samples;
    int halvings = 0; // seen between two samples; at full speed several can fall between them
    int lastCount = 0;
    bool filled = false;     // the node array reached its capacity once
    int leastAfterFill = -1; // smallest node count seen since
    int steadySeconds = 0;
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = processorSeconds();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!window.port) { // the simulator closed its line: the window has closed the port
            app.quit();
            return;
        }
        const Sample s{double(clock.elapsed()) / 1000, window.port->GetRxTotal(), window.nodes.count(), residentKiB()};
        halvings += s.nodeCount < lastCount ? 1 : 0;
        lastCount = s.nodeCount;
        filled = filled || halvings > 0;
        if (filled)
            leastAfterFill = leastAfterFill < 0 ? s.nodeCount : std::min(leastAfterFill, s.nodeCount);
        const bool still = !samples.empty() && samples.back().received == s.received;
        steadySeconds = sim.state() == QProcess::NotRunning && still ? steadySeconds + 1 : 0;
        samples.push_back(s);
        if (samples.size() % 30 == 0)
            std::printf("%6.0f s  received %11lld  nodes %7d  rss %6ld KiB\n", s.seconds, s.received, s.nodeCount,
                        s.rssKiB);
        std::fflush(stdout);
        if (steadySeconds >= 2)
            app.quit();
    });
    sampler.start(1000);
    app.exec();
    const double cpuSeconds = processorSeconds() - cpuAtStart;
    const double loopSeconds = double(clock.elapsed()) / 1000;

    if (window.port)
        window.tmrComportTimer(); // takes what is still in the channel into the recording
    if (window.logWriter)
        window.btnOpenSaveLogFile->click();
    const double seconds = double(clock.elapsed()) / 1000;
    const qint64 sentBytes = QFileInfo(sentPath).size();

    // Resident memory once warmed up: after kWarmupSeconds, or over the second half of a run that
    // ended before then.
    const double warm = samples.empty() || samples.back().seconds >= kWarmupSeconds ? kWarmupSeconds
                                                                                     : samples.back().seconds / 2;
    long rssMin = 0;
    long rssMax = 0;
    bool any = false;
    for (const Sample &s : samples) {
        if (s.seconds < warm)
            continue;
        rssMin = any ? std::min(rssMin, s.rssKiB) : s.rssKiB;
        rssMax = any ? std::max(rssMax, s.rssKiB) : s.rssKiB;
        any = true;
    }
    sim.waitForFinished(10000);
    const QByteArray simSummary = sim.readAllStandardError();
    std::printf("%s", simSummary.constData());
    const qint64 lost = lostOnTheLine(simSummary);
    std::printf("sent %lld bytes (%.0f s of stream at %d baud) in %.0f s\n", sentBytes,
                double(sentBytes) / (lineRate.toInt() / 10), lineRate.toInt(), seconds);
    std::printf("processor time of this process while connected: %.2f s in %.1f s, %.2f %% of one core\n",
                cpuSeconds, loopSeconds, 100 * cpuSeconds / loopSeconds);
    qint64 recorded = 0;
    if (options.record) {
        recorded = compareRecording(recordnames::RemoveExtension(recording), sentPath);
        std::printf("recorded %lld, the end of what was sent (the %lld bytes before them were purged at the open)\n",
                    recorded, sentBytes - recorded);
    }
    for (const QString &message : dialogs.messages())
        std::printf("message: %s\n", qPrintable(message));
    std::printf("node array: halved at least %d times; after the first halving between %d and %d nodes "
                "(capacity %d)\n",
                halvings, leastAfterFill, window.nodes.capacity(), window.nodes.capacity());
    if (any)
        std::printf("resident memory after %.0f s: %ld..%ld KiB\n", warm, rssMin, rssMax);
    else
        std::printf("resident memory: not measured (no sample taken)\n");
    if (lost != 0)
        return 1;
    return !options.record || (recorded > 0 && sentBytes - recorded <= kTerminalHoldsAtMost) ? 0 : 1;
}
