// scanner-sim: a simulated laser scanner on a pseudo terminal. It registers the terminal as a
// COM port in lasermon's settings file, streams distance packets and event records paced at a
// baud rate, and answers configuration commands. Options: see usage().
#include "ComPorts.h"
#include "SettingsFile.h"
#include "SimTerminal.h"
#include "LineRate.h"
#include "Pacer.h"
#include "ScannerModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

using scannersim::Pacer;
using scannersim::ScannerModel;

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kBurstNs = 20 * kNsPerMs;      // line time that may be caught up at once
constexpr int64_t kBatchNs = 1 * kNsPerMs;       // paced writes go at most this often
constexpr int64_t kIdleWaitNs = 50 * kNsPerMs;   // longest wait, so a stop request is seen
constexpr size_t kUnthrottledChunk = 16384;

using simline::stopRequested;

bool reportError(const char *what)
{
    std::fprintf(stderr, "scanner-sim: %s failed: %s\n", what, std::strerror(errno));
    return false;
}

int64_t monotonicNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
    QString settings;
    int com = 5;
    int64_t baud = 115200;
    bool unthrottled = false;
    double duration = 0; // seconds; 0: until stopped
    uint64_t seed = 1;
    QString record;
    int64_t byteLimit = 0; // 0: no limit
    int64_t replyPauseMs = 300;
    bool overrun = false; // bytes the terminal cannot take are lost, as on a line without flow control
    bool answers = true;  // false: commands are taken but never answered
};

std::optional<Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated laser scanner on a pseudo terminal: streams 3-byte distance packets and #CART event "
        "records, answers the configuration commands (#RS, #SU, #BR, #PO, #D12, #D34, #D56, #DT, #ST)."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("lasermon's settings file, where the port is registered (default: the settings "
                                                     "file of lasermon installed beside this program, if it is)."),
                                      QStringLiteral("file"));
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("COM number to register (default 5)."),
                                 QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line rate; bytes per second = baud / 10 (default 115200)."),
                                  QStringLiteral("baud"), QStringLiteral("115200"));
    const QCommandLineOption unthrottled(QStringLiteral("unthrottled"),
                                         QStringLiteral("Write as fast as the reader takes the bytes."));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Stop after this many seconds."),
                                      QStringLiteral("seconds"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the distance profile (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption record(QStringLiteral("record"), QStringLiteral("Write every byte sent to this file."),
                                    QStringLiteral("file"));
    const QCommandLineOption bytes(QStringLiteral("bytes"), QStringLiteral("Stop after sending this many bytes."),
                                   QStringLiteral("n"));
    const QCommandLineOption pause(QStringLiteral("reply-pause"),
                                   QStringLiteral("Stream pause around a reply, in ms (default 300)."),
                                   QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption overrun(
        QStringLiteral("overrun"),
        QStringLiteral("Never wait for the terminal: bytes it cannot take when they are due are lost, as on a serial "
                       "line without flow control; their count is printed at the end."));
    const QCommandLineOption noAnswers(
        QStringLiteral("no-answers"),
        QStringLiteral("Take commands (a rate change too) but send no answer, as a scanner whose answers do not reach "
                       "the line."));
    parser.addOptions({settings, com, baud, unthrottled, duration, seed, record, bytes, pause, overrun, noAnswers});
    parser.process(app);

    Options o;
    bool ok[6] = {true, true, true, true, true, true};
    o.settings = parser.isSet(settings)
                     ? parser.value(settings)
                     : settingsfile::ofProgramIn(QCoreApplication::applicationDirPath(), QStringLiteral("lasermon"));
    o.com = parser.value(com).toInt(&ok[0]);
    o.baud = parser.value(baud).toLongLong(&ok[1]);
    o.unthrottled = parser.isSet(unthrottled);
    if (parser.isSet(duration))
        o.duration = parser.value(duration).toDouble(&ok[2]);
    o.seed = parser.value(seed).toULongLong(&ok[3]);
    o.record = parser.value(record);
    if (parser.isSet(bytes))
        o.byteLimit = parser.value(bytes).toLongLong(&ok[4]);
    o.replyPauseMs = parser.value(pause).toLongLong(&ok[5]);
    o.overrun = parser.isSet(overrun);
    o.answers = !parser.isSet(noAnswers);
    const bool valid = ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && ok[5] && o.com >= comports::kFirst
                       && o.com <= comports::kLast && o.baud >= 10 && o.duration >= 0 && o.byteLimit >= 0
                       && o.replyPauseMs >= 0;
    if (!valid) {
        std::fprintf(stderr, "scanner-sim: invalid option value\n%s", qPrintable(parser.helpText()));
        return std::nullopt;
    }
    return o;
}

// Runs the stream until a stop: the options' limits or a signal.
class Simulator {
public:
    Simulator(const Options &o, const SimTerminal &terminal, QFile *record)
        : options_(o), terminal_(terminal), master_(terminal.master()), record_(record), start_(monotonicNs()),
          model_(o.seed, static_cast<int>(Pacer::bytesPerSecondAt(o.baud) / 3), o.replyPauseMs * kNsPerMs,
                 initialSettings(o), o.answers),
          pacer_(Pacer::bytesPerSecondAt(o.baud), kBurstNs, start_), rate_(int(o.baud))
    {
        // Until the program under test sets its rate, the terminal is at the scanner's.
        scannersim::setTerminalRate(master_, rate_);
    }

    void run()
    {
        while (!stopRequested && !limitReached(monotonicNs())) {
            const int64_t now = monotonicNs();
            const int64_t allowed = allowance(now);
            model_.produce(pending_, static_cast<size_t>(allowed), now);
            if (!send(allowed))
                return;
            wait(now, allowed);
        }
    }

    void printSummary() const
    {
        const scannersim::StreamTotals &t = model_.streamTotals();
        std::fprintf(stderr,
                     "scanner-sim: sent %lld bytes in %.1f s (generated %lld packets, %lld with bad check bits, "
                     "%lld with no echo, %lld event records; %lld reply bytes)\n",
                     static_cast<long long>(sent_), double(monotonicNs() - start_) / 1e9,
                     static_cast<long long>(t.packets), static_cast<long long>(t.badPackets),
                     static_cast<long long>(t.noEcho), static_cast<long long>(t.records),
                     static_cast<long long>(model_.replyBytes()));
        if (options_.overrun)
            std::fprintf(stderr,
                         "scanner-sim: lost %lld bytes the terminal could not take (and %lld before the port was "
                         "first read)\n",
                         static_cast<long long>(lost_), static_cast<long long>(lostUnread_));
    }

private:
    static scannersim::ScannerSettings initialSettings(const Options &o)
    {
        scannersim::ScannerSettings s;
        s.baud = static_cast<int>(o.baud);
        return s;
    }

    bool limitReached(int64_t now) const
    {
        const bool timeUp = options_.duration > 0 && double(now - start_) >= options_.duration * 1e9;
        const bool bytesDone = options_.byteLimit > 0 && sent_ >= options_.byteLimit;
        return timeUp || bytesDone;
    }

    // Bytes that may be written now: what the line rate allows, and no more than the byte limit.
    int64_t allowance(int64_t now)
    {
        int64_t allowed = options_.unthrottled ? int64_t(kUnthrottledChunk) : pacer_.allowance(now);
        if (options_.byteLimit > 0)
            allowed = std::min(allowed, options_.byteLimit - sent_);
        return allowed;
    }

    // Whether the terminal is set to the scanner's rate: otherwise each end reads garbage.
    bool ratesMatch() const { return scannersim::terminalRate(master_) == rate_; }

    // The scanner took a new rate: the line goes on at it.
    void followRate()
    {
        if (model_.settings().baud == rate_)
            return;
        rate_ = model_.settings().baud;
        pacer_.setBytesPerSecond(Pacer::bytesPerSecondAt(rate_));
    }

    // Writes what is pending, up to allowed bytes; false on a write error.
    bool send(int64_t allowed)
    {
        const size_t count = std::min(pending_.size(), static_cast<size_t>(std::max<int64_t>(allowed, 0)));
        if (count == 0)
            return true;
        const std::string onLine = ratesMatch() ? std::string() : scannersim::garbled(std::string_view(pending_).substr(0, count));
        ssize_t n = ::write(master_, onLine.empty() ? pending_.data() : onLine.data(), count);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return reportError("write");
        if (options_.overrun) {
            // The line does not wait: what the terminal did not take is gone, and its time is spent.
            // Until a reader first takes bytes, nobody has the port open: that loss is counted apart.
            // Without a reader what the terminal holds only grows (and stays at its read queue's
            // size once full, while the buffers behind it still take bytes): it shrinks when a
            // reader takes bytes or the port is opened and cleared.
            const int held = terminal_.held();
            read_ = read_ || held < lastHeld_;
            lastHeld_ = held;
            const size_t taken = size_t(std::max<ssize_t>(n, 0));
            if (record_ && taken > 0 && record_->write(pending_.data(), qint64(taken)) != qint64(taken)) {
                std::fprintf(stderr, "scanner-sim: cannot write %s\n", qPrintable(record_->fileName()));
                return false;
            }
            pending_.erase(0, count);
            (read_ ? lost_ : lostUnread_) += int64_t(count - taken);
            sent_ += int64_t(count);
            pacer_.sent(int64_t(count));
            return true;
        }
        if (n < 0)
            return true;
        if (record_ && record_->write(pending_.data(), n) != n) {
            std::fprintf(stderr, "scanner-sim: cannot write %s\n", qPrintable(record_->fileName()));
            return false;
        }
        pending_.erase(0, static_cast<size_t>(n));
        sent_ += n;
        pacer_.sent(n);
        return true;
    }

    // Waits for a command byte, for room in the terminal, or for the time the next bytes are due.
    void wait(int64_t now, int64_t allowed)
    {
        const bool blocked = !pending_.empty() && allowed > 0 && !options_.overrun; // the terminal took less
        const int64_t held = model_.holdEnds(now);
        int64_t timeout = kIdleWaitNs;
        if (held >= 0 && pending_.empty())
            timeout = std::max<int64_t>(held - now, 0);
        else if (!options_.unthrottled && !blocked)
            timeout = std::max(pacer_.waitNs(now), kBatchNs);
        timeout = std::min(timeout, kIdleWaitNs);
        pollfd p{master_, short(POLLIN | (blocked ? POLLOUT : 0)), 0};
        const timespec ts{static_cast<time_t>(timeout / 1000000000), static_cast<long>(timeout % 1000000000)};
        if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & POLLIN))
            receive();
    }

    void receive()
    {
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        model_.receive(ratesMatch() ? std::string(bytes) : scannersim::garbled(bytes), monotonicNs());
        followRate();
    }

    const Options options_;
    const SimTerminal &terminal_;
    const int master_;
    QFile *const record_;
    const int64_t start_;
    ScannerModel model_;
    Pacer pacer_;
    std::string pending_; // produced, not yet written
    int64_t sent_ = 0;
    int64_t lost_ = 0;       // overrun mode: bytes the terminal could not take
    int64_t lostUnread_ = 0; // of those, before any reader took a byte
    int lastHeld_ = 0;       // the terminal's read queue when last seen
    bool read_ = false;      // a reader has taken bytes from the terminal
    int rate_;               // the scanner's line rate now
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scanner-sim"));
    const std::optional<Options> options = parseOptions(app);
    if (!options)
        return 2;

    SimTerminal terminal;
    if (!terminal.open())
        return reportError("openpty"), 1;
    std::unique_ptr<QFile> record;
    if (!options->record.isEmpty()) {
        record = std::make_unique<QFile>(options->record);
        if (!record->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "scanner-sim: cannot write %s\n", qPrintable(options->record));
            return 1;
        }
    }
    PortRegistration registration(QStringLiteral("scanner-sim"), options->settings, options->com);
    if (!options->settings.isEmpty() && !registration.add(terminal.path())) {
        std::fprintf(stderr, "scanner-sim: cannot write %s\n", qPrintable(options->settings));
        return 1;
    }
    simline::installStopHandlers();
    simline::announce("scanner-sim", "lasermon's settings file (lasermon.ini next to the program, or in ~/.config/lasertools "
                      "for an installed one)",
                      !options->settings.isEmpty(), options->com, terminal.path());

    if (options->overrun) {
        // A scanner's line is never late because the PC is busy: where the system allows it, the
        // simulator runs before ordinary processes, so what it loses is what the reader missed,
        // not a burst of its own catching up.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        sched_setscheduler(0, SCHED_FIFO, &param);
    }
    Simulator simulator(*options, terminal, record.get());
    simulator.run();
    terminal.waitUntilRead(2000, [] { return !stopRequested; });
    simulator.printSummary();
    return 0;
}
