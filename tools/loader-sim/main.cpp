// loader-sim: a simulated download loader on a pseudo terminal, for mcuflash. It registers the
// terminal in mcuflash's settings file (section [Ports]), confirms the handshake, takes the
// loader's commands and writes images into simulated FLASH, XDATA and IFB memory. Both directions
// are paced at the line rate agreed with the tool. Options: see --help.
#include "ComPorts.h"
#include "SettingsFile.h"
#include "SimTerminal.h"
#include "LinePacer.h"
#include "LoaderModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

using loadersim::Answer;
using loadersim::LinePacer;
using loadersim::LoaderConfig;
using loadersim::LoaderModel;

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kIdleWaitNs = 50 * kNsPerMs; // longest wait, so a stop request is seen

using simline::stopRequested;

int64_t monotonicNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
    QString settings;
    int com = 40;
    int64_t baud = 9600;
    int64_t replyDelayMs = 0;
    int64_t splitAnswersMs = -1; // each answer byte by byte, this far apart (-1: whole)
    QString dump;
    QString load;
    LoaderConfig loader;
};

std::optional<QByteArray> hexBytes(const QString &text, int count)
{
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    return bytes.size() == count ? std::optional<QByteArray>(bytes) : std::nullopt;
}

std::optional<Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated download loader on a pseudo terminal: confirms the handshake with \"OK\" and its port number, "
        "answers SetBaud, TestBaud, Unlock, EraseMem, ErasePage, image packets and WriteMem, ReadMem (after "
        "EnableRead), CallXdata, SetSizes, VerifyCrystal and EndUpgrade, paced at the agreed line rate."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("mcuflash's settings file, where the port is registered (default: the settings "
                                                     "file of mcuflash installed beside this program, if it is)."),
                                      QStringLiteral("file"));
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("Key COMn of the registration (default 40)."),
                                 QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Rate of the handshake (default 9600)."),
                                  QStringLiteral("baud"), QStringLiteral("9600"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port number reported on confirmation; port 0 runs at most 19200 baud "
                                                 "(default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption failPacket(QStringLiteral("fail-packet"),
                                        QStringLiteral("FLASH image packet k (address k*128) fails once: it is left "
                                                       "half programmed and answered with a failed Ack."),
                                        QStringLiteral("k"));
    const QCommandLineOption failCrystal(QStringLiteral("fail-crystal"), QStringLiteral("The crystal check fails."));
    const QCommandLineOption delay(QStringLiteral("reply-delay"),
                                   QStringLiteral("Wait this long before each answer (default 0)."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption unlock(QStringLiteral("unlock-code"),
                                    QStringLiteral("The 4 bytes Unlock expects, in hexadecimal (default 00000000)."),
                                    QStringLiteral("hex"), QStringLiteral("00000000"));
    const QCommandLineOption readEnable(QStringLiteral("read-enable-code"),
                                        QStringLiteral("The byte EnableRead expects, in hexadecimal (default 00)."),
                                        QStringLiteral("hex"), QStringLiteral("00"));
    const QCommandLineOption dump(QStringLiteral("dump"),
                                  QStringLiteral("Write flash.bin, xdata.bin and ifb.bin into this folder at each end "
                                                 "of upgrade and when stopping."),
                                  QStringLiteral("folder"));
    const QCommandLineOption silentAfter(QStringLiteral("silent-after"),
                                         QStringLiteral("Answer the first N command frames, then fall silent "
                                                        "(the handshake is still confirmed)."),
                                         QStringLiteral("n"));
    const QCommandLineOption splitAnswers(QStringLiteral("split-answers"),
                                          QStringLiteral("Write each answer byte by byte, MS milliseconds apart "
                                                         "(as a slow line or a USB adapter delivers it)."),
                                          QStringLiteral("ms"));
    const QCommandLineOption failErase(QStringLiteral("fail-erase"), QStringLiteral("EraseMem and ErasePage fail."));
    const QCommandLineOption failBaud(QStringLiteral("fail-baud"), QStringLiteral("SetBaud is refused."));
    const QCommandLineOption failXdata(QStringLiteral("fail-xdata-packet"),
                                       QStringLiteral("XDATA image packet k (address k*128) always fails."),
                                       QStringLiteral("k"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"),
                                     QStringLiteral("The FLASH byte at this address (decimal or 0x hex) is stored "
                                                    "with its lowest bit flipped, so it reads back wrong."),
                                     QStringLiteral("addr"));
    const QCommandLineOption load(QStringLiteral("load"),
                                  QStringLiteral("Start with the memory a --dump wrote into this folder (a board that "
                                                 "already holds firmware) instead of erased memory."),
                                  QStringLiteral("folder"));
    parser.addOptions({settings, com, baud, port, failPacket, failCrystal, delay, unlock, readEnable, dump, load,
                       silentAfter, splitAnswers, failErase, failBaud, failXdata, corrupt});
    parser.process(app);

    Options o;
    bool ok[9] = {true, true, true, true, true, true, true, true, true};
    o.settings = parser.isSet(settings)
                     ? parser.value(settings)
                     : settingsfile::ofProgramIn(QCoreApplication::applicationDirPath(), QStringLiteral("mcuflash"));
    o.com = parser.value(com).toInt(&ok[0]);
    o.baud = parser.value(baud).toLongLong(&ok[1]);
    const int portNumber = parser.value(port).toInt(&ok[2]);
    o.loader.port = uint8_t(portNumber);
    if (parser.isSet(failPacket))
        o.loader.failPacket = parser.value(failPacket).toInt(&ok[3]);
    o.loader.failCrystal = parser.isSet(failCrystal);
    o.replyDelayMs = parser.value(delay).toLongLong(&ok[4]);
    if (parser.isSet(silentAfter))
        o.loader.silentAfter = parser.value(silentAfter).toInt(&ok[5]);
    if (parser.isSet(splitAnswers))
        o.splitAnswersMs = parser.value(splitAnswers).toLongLong(&ok[6]);
    o.loader.failErase = parser.isSet(failErase);
    o.loader.failBaud = parser.isSet(failBaud);
    if (parser.isSet(failXdata))
        o.loader.failXdataPacket = parser.value(failXdata).toInt(&ok[7]);
    if (parser.isSet(corrupt))
        o.loader.corruptAddress = parser.value(corrupt).toInt(&ok[8], 0);
    const auto unlockCode = hexBytes(parser.value(unlock), 4);
    const auto readEnableCode = hexBytes(parser.value(readEnable), 1);
    o.dump = parser.value(dump);
    o.load = parser.value(load);
    o.loader.handshakeBaudIndex = loadersim::IndexOfBaud(o.baud);
    const bool valid = std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && unlockCode && readEnableCode
                       && o.com >= comports::kFirst && o.com <= comports::kLast && o.loader.handshakeBaudIndex > 0
                       && portNumber >= 0 && portNumber <= 255 && o.loader.failPacket >= -1 && o.replyDelayMs >= 0 && o.loader.silentAfter >= -1 && o.splitAnswersMs >= -1
                       && o.loader.failXdataPacket >= -1 && o.loader.corruptAddress >= -1
                       && o.loader.corruptAddress < LoaderModel::kFlashSize;
    if (!valid) {
        std::fprintf(stderr, "loader-sim: invalid option value\n%s", qPrintable(parser.helpText()));
        return std::nullopt;
    }
    o.loader.unlockCode = *unlockCode;
    o.loader.readEnableCode = uint8_t((*readEnableCode)[0]);
    return o;
}

// The files of a memory dump, one per area.
struct DumpFile {
    const char *name;
    const QByteArray &(LoaderModel::*memory)() const;
};
constexpr DumpFile kDumpFiles[] = {
    {"flash.bin", &LoaderModel::Flash}, {"xdata.bin", &LoaderModel::Xdata}, {"ifb.bin", &LoaderModel::Ifb}};

// The memory a dump wrote into folder, loaded into the model; false, with the reason on stderr,
// when a file is missing or not the size of its area.
bool loadDump(LoaderModel &model, const QString &folder)
{
    QByteArray memory[std::size(kDumpFiles)];
    for (size_t i = 0; i < std::size(kDumpFiles); ++i) {
        QFile file(QDir(folder).filePath(QLatin1String(kDumpFiles[i].name)));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "loader-sim: cannot read %s\n", qPrintable(file.fileName()));
            return false;
        }
        memory[i] = file.readAll();
    }
    if (!model.Load(memory[0], memory[1], memory[2])) {
        std::fprintf(stderr, "loader-sim: %s is no memory dump (flash.bin %d, xdata.bin %d and ifb.bin %d bytes)\n",
                     qPrintable(folder), LoaderModel::kFlashSize, LoaderModel::kXdataSize, LoaderModel::kIfbSize);
        return false;
    }
    return true;
}

struct TimedByte {
    char byte;
    int64_t due; // the end of its line time
};

// An answer goes to the terminal whole once its last byte has passed the line: a real line
// delivers the bytes one by one at the rate, but a simulator that could be held up between them
// for longer than the tool's 5 ms idle time would split the answer into two chunks.
struct TimedAnswer {
    QByteArray bytes;
    int64_t due;
    bool confirm;
};

// Bytes of one upgrade run and their time on the line, from the first sync byte on.
struct LineTotals {
    int64_t received = 0;
    int64_t sent = 0;
    int64_t lineNs = 0;
};

class Simulator {
public:
    Simulator(const Options &o, LoaderModel model, int master)
        : options_(o), master_(master), model_(std::move(model)), inbound_(o.baud), outbound_(o.baud)
    {
    }

    void run()
    {
        while (!stopRequested) {
            const int64_t now = monotonicNs();
            deliver(now);
            if (!flush(now))
                return;
            wait(now);
        }
    }

    void dump() const
    {
        if (options_.dump.isEmpty())
            return;
        QDir().mkpath(options_.dump);
        for (const DumpFile &dumpFile : kDumpFiles) {
            const QByteArray &memory = (model_.*dumpFile.memory)();
            QFile file(QDir(options_.dump).filePath(QLatin1String(dumpFile.name)));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(memory) != memory.size())
                std::fprintf(stderr, "loader-sim: cannot write %s\n", qPrintable(file.fileName()));
        }
    }

private:
    // Bytes the tool wrote count as received at the end of their line time.
    void receive(int64_t now)
    {
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i)
            in_.push_back({buffer[i], inbound_.Next(now)});
    }

    // The model takes the received bytes once the last of them has passed the line (the tool
    // writes a frame at once and waits for the answer), each with the time it ended; waking for
    // every byte would cost the simulator more than the tool's line rate is worth.
    void deliver(int64_t now)
    {
        if (in_.empty() || in_.back().due > now)
            return;
        while (!in_.empty()) {
            const TimedByte byte = in_.front();
            in_.pop_front();
            if (model_.InHandshake())
                totals_ = {};
            count(totals_.received, 1);
            answer(model_.Receive(uint8_t(byte.byte)), byte.due);
        }
    }

    void answer(const Answer &answer, int64_t at)
    {
        if (answer.baudBefore >= 0)
            setRate(answer.baudBefore);
        const int64_t start = at + options_.replyDelayMs * kNsPerMs;
        if (options_.splitAnswersMs >= 0) {
            queueSplit(answer, start);
        } else {
            int64_t end = start;
            for (qsizetype i = 0; i < answer.bytes.size(); ++i)
                end = outbound_.Next(start);
            if (!answer.bytes.isEmpty())
                out_.push_back({answer.bytes, end, answer.confirm});
        }
        count(totals_.sent, answer.bytes.size());
        if (answer.baudAfter >= 0)
            setRate(answer.baudAfter);
        if (answer.ended)
            ended();
    }

    // Each byte goes out on its own, at the end of its line time but no sooner than the split
    // spacing after the byte before it.
    void queueSplit(const Answer &answer, int64_t start)
    {
        int64_t previous = start;
        for (qsizetype i = 0; i < answer.bytes.size(); ++i) {
            const int64_t lineEnd = outbound_.Next(start);
            const int64_t due = i == 0 ? lineEnd : std::max(lineEnd, previous + options_.splitAnswersMs * kNsPerMs);
            out_.push_back({answer.bytes.mid(i, 1), due, answer.confirm && i + 1 == answer.bytes.size()});
            previous = due;
        }
    }

    void count(int64_t &bytes, int64_t n)
    {
        bytes += n;
        totals_.lineNs += n * inbound_.ByteNs();
    }

    void setRate(int index)
    {
        inbound_.SetBaud(loadersim::BaudOfIndex(index));
        outbound_.SetBaud(loadersim::BaudOfIndex(index));
    }

    void ended()
    {
        dump();
        std::printf("loader-sim: upgrade ended: received %lld bytes, sent %lld bytes, line time %.3f s\n",
                    static_cast<long long>(totals_.received), static_cast<long long>(totals_.sent),
                    double(totals_.lineNs) / 1e9);
        std::fflush(stdout);
    }

    // Writes the answers whose line time is over; false on a write error.
    bool flush(int64_t now)
    {
        while (!out_.empty() && out_.front().due <= now) {
            QByteArray &bytes = out_.front().bytes;
            const ssize_t n = ::write(master_, bytes.constData(), size_t(bytes.size()));
            if (n < 0)
                return errno == EAGAIN || errno == EINTR || (std::perror("loader-sim: write"), false);
            bytes.remove(0, n);
            if (!bytes.isEmpty())
                return true; // the terminal is full for now
            if (out_.front().confirm)
                model_.ConfirmSent();
            out_.pop_front();
        }
        return true;
    }

    // Waits for bytes from the tool, for the next byte or answer to become due, or for room in
    // the terminal when it took less than was due.
    void wait(int64_t now)
    {
        const bool blocked = !out_.empty() && out_.front().due <= now;
        int64_t timeout = kIdleWaitNs;
        if (!in_.empty())
            timeout = std::min(timeout, in_.back().due - now);
        if (!out_.empty() && !blocked)
            timeout = std::min(timeout, out_.front().due - now);
        timeout = std::max<int64_t>(timeout, 0);
        pollfd p{master_, short(POLLIN | (blocked ? POLLOUT : 0)), 0};
        const timespec ts{static_cast<time_t>(timeout / 1000000000), static_cast<long>(timeout % 1000000000)};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN))
            receive(monotonicNs());
    }

    const Options options_;
    const int master_;
    LoaderModel model_;
    LinePacer inbound_;
    LinePacer outbound_;
    std::deque<TimedByte> in_;  // received, not yet at the end of their line time
    std::deque<TimedAnswer> out_; // answered, not yet written
    LineTotals totals_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("loader-sim"));
    const std::optional<Options> options = parseOptions(app);
    if (!options)
        return 2;
    LoaderModel model(options->loader);
    if (!options->load.isEmpty() && !loadDump(model, options->load))
        return 2;

    SimTerminal terminal;
    if (!terminal.open()) {
        std::perror("loader-sim: openpty");
        return 1;
    }
    PortRegistration registration(QStringLiteral("loader-sim"), options->settings, options->com);
    if (!options->settings.isEmpty() && !registration.add(terminal.path())) {
        std::fprintf(stderr, "loader-sim: cannot write %s\n", qPrintable(options->settings));
        return 1;
    }
    simline::installStopHandlers();
    simline::announce("loader-sim", "mcuflash's settings file (mcuflash.ini next to the program, or in ~/.config/lasertools "
                      "for an installed one)",
                      !options->settings.isEmpty(), options->com, terminal.path());

    Simulator simulator(*options, std::move(model), terminal.master());
    simulator.run();
    simulator.dump();
    return 0;
}
