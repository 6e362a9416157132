// End-to-end tests of the scanner-sim program on its pseudo terminal: it registers the port in
// the settings file and removes it on exit, paces the stream, records exactly what it sent, and
// answers commands on the line. Real time with generous bounds.
#include "ComPorts.h"
#include "IniFile.h"
#include "ScannerSimProcess.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char kDefaultReport[] = "#RSBA,115200\r\n#RSAV,2\r\n#RSOT,3\r\n#RSDIS,30,1500\r\n"
                              "#RSDO1,100,300\r\n#RSDO2,0,0\r\n#RSDT,100\r\n";

// The simulator as a child process; killed if a test leaves it running.
class Simulator : public ScannerSimProcess {
public:
    explicit Simulator(const QStringList &arguments) : ScannerSimProcess(QStringLiteral(SCANNER_SIM), arguments) {}
};

// The reading end of the simulated line, as lasermon opens it.
class Line {
public:
    explicit Line(const QString &device)
        : fd_(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // Sets the line's rate, as a program opening it at that rate does.
    bool setRate(speed_t rate)
    {
        termios tio{};
        return tcgetattr(fd_, &tio) == 0 && cfsetspeed(&tio, rate) == 0 && tcsetattr(fd_, TCSANOW, &tio) == 0;
    }
    void write(const QByteArray &bytes) { ASSERT_EQ(::write(fd_, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    // Reads into received until done() holds or timeoutMs pass; returns done().
    bool readUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        char buffer[4096];
        while (!done() && timer.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0)
                    received.append(buffer, int(n));
            }
        }
        return done();
    }
    QByteArray received;

private:
    int fd_;
};

constexpr int kReplyWaitMs = 15000;

QString WriteSettings(const TempDir &dir)
{
    return dir.write(QStringLiteral("lasermon.ini"), "[Main]\r\nDisMax=30000\r\n");
}

TEST(ScannerSimProgram, RegistersPortPacesStreamRecordsSentBytesAndUnregisters)
{
    TempDir dir;
    const QString settings = WriteSettings(dir);
    const QString record = dir.file(QStringLiteral("sent.bin"));
    constexpr int kBytes = 23040; // two seconds at 115200 baud
    Simulator sim({"--settings", settings, "--com", "7", "--seed", "3", "--bytes", QString::number(kBytes),
                   "--record", record});
    const QString device = sim.waitReady(7);
    ASSERT_FALSE(device.isEmpty());
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(comports::devicePath(7, IniFile(settings)), device);

    Line line(device);
    ASSERT_TRUE(line.isOpen());
    ASSERT_TRUE(line.readUntil([&] { return line.received.size() >= kBytes; }, 60000));
    const qint64 ms = elapsed.elapsed();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);

    EXPECT_EQ(line.received.size(), kBytes) << "it stops after the bytes asked for";
    EXPECT_EQ(line.received, dir.read(QStringLiteral("sent.bin")));
    // Paced, not as fast as the terminal takes them; the rate itself is checked on the pacer's
    // own clock, since a busy machine can only slow the stream down.
    EXPECT_GE(ms, 1500) << "paced at about 11520 bytes a second";
    const IniFile after(settings);
    EXPECT_EQ(comports::devicePath(7, after), comports::ruleDevice(7)) << "registration removed";
    EXPECT_EQ(after.readInteger(QStringLiteral("Main"), QStringLiteral("DisMax"), 0), 30000);
}

// Overrun mode counts as lost only what the terminal could not take after a reader first took
// bytes; what overflowed before the port was opened (late, as on a busy machine) is counted
// apart, although the terminal's read queue then stays full while its buffers still take bytes.
TEST(ScannerSimProgram, OverrunCountsWhatCameBeforeThePortWasOpenedApart)
{
    TempDir dir;
    const QString settings = WriteSettings(dir);
    const QString record = dir.file(QStringLiteral("sent.bin"));
    Simulator sim({"--settings", settings, "--com", "9", "--seed", "5", "--baud", "921600", "--overrun", "--bytes",
                   "200000", "--record", record});
    const QString device = sim.waitReady(9);
    ASSERT_FALSE(device.isEmpty());
    // The port opened only once the terminal is full: what it took stops growing.
    qint64 taken = -1;
    QElapsedTimer waited, steady;
    waited.start();
    steady.start();
    while (waited.elapsed() < 60000) {
        const qint64 now = QFileInfo(record).size();
        if (now != taken) {
            taken = now;
            steady.restart();
        } else if (taken > 0 && steady.elapsed() > 600) {
            break;
        }
        sim.process().waitForReadyRead(20);
    }
    ASSERT_GT(taken, 0);
    Line line(device);
    ASSERT_TRUE(line.isOpen());
    bool ended = false;
    ASSERT_TRUE(line.readUntil([&] { return ended || (ended = sim.process().waitForFinished(0)); }, 60000));
    const QString report = QString::fromLocal8Bit(sim.process().readAllStandardError());
    const QRegularExpressionMatch lost =
        QRegularExpression(QStringLiteral("lost (\\d+) bytes the terminal could not take \\(and (\\d+) before")).match(report);
    ASSERT_TRUE(lost.hasMatch()) << report.toStdString();
    EXPECT_GT(lost.captured(2).toLongLong(), 0) << report.toStdString();
    EXPECT_EQ(lost.captured(1).toLongLong(), 0) << report.toStdString();
    EXPECT_TRUE(dir.read(QStringLiteral("sent.bin")).endsWith(line.received.right(100000)));
}

TEST(ScannerSimProgram, AnswersCommandsOnTheLineAndUnregistersOnTerminate)
{
    TempDir dir;
    const QString settings = WriteSettings(dir);
    Simulator sim({"--settings", settings, "--com", "8", "--duration", "60"});
    const QString device = sim.waitReady(8);
    ASSERT_FALSE(device.isEmpty());
    Line line(device);
    ASSERT_TRUE(line.isOpen());
    ASSERT_TRUE(line.readUntil([&] { return line.received.size() >= 300; }, kReplyWaitMs)) << "streams before commands";

    line.write("#RS\r\n");
    ASSERT_TRUE(line.readUntil([&] { return line.received.contains(kDefaultReport); }, kReplyWaitMs));
    const qsizetype at = line.received.indexOf(kDefaultReport);
    const auto before = uint8_t(line.received.at(at - 1));
    EXPECT_TRUE(before >= 0x80 || before == '\n') << "the reply starts after a whole packet or record";
    const qsizetype after = at + qsizetype(sizeof kDefaultReport - 1);
    ASSERT_TRUE(line.readUntil([&] { return line.received.size() >= after + 300; }, kReplyWaitMs)) << "stream goes on";

    line.received.clear();
    line.write("#D56 2,3\r\n#RS\r\n");
    ASSERT_TRUE(line.readUntil([&] { return line.received.contains("#RSDT,100\r\n"); }, kReplyWaitMs));
    EXPECT_TRUE(line.received.contains("#RSDO2,2,3\r\n#RSBA,115200\r\n#RSAV,2\r\n#RSOT,3\r\n"
                                       "#RSDIS,30,1500\r\n#RSDO1,100,300\r\n#RSDO2,2,3\r\n#RSDT,100\r\n"))
        << line.received.toStdString();

    // A rate change takes effect at once: a reader still at the old rate gets only garbage (a
    // long run of bytes with the top bit set, which no packet stream holds), and its commands
    // are not understood; at the new rate the scanner answers again.
    line.received.clear();
    line.write("#BR 9600\r\n");
    const auto garbage = [&] {
        int run = 0;
        for (const char c : line.received)
            if ((run = uint8_t(c) >= 0x80 ? run + 1 : 0) >= 200)
                return true;
        return false;
    };
    ASSERT_TRUE(line.readUntil(garbage, kReplyWaitMs));
    line.received.clear();
    line.write("#RS\r\n");
    // A second of the line at its new pace, well past the pause an answer would come after.
    ASSERT_TRUE(line.readUntil([&] { return line.received.size() >= 960; }, kReplyWaitMs));
    EXPECT_FALSE(line.received.contains("#RS")) << "no answer at the old rate";
    ASSERT_TRUE(line.setRate(B9600));
    line.received.clear();
    line.write("\r\n#RS\r\n"); // the empty line first ends the garbage the scanner gathered
    ASSERT_TRUE(line.readUntil([&] { return line.received.contains("#RSDT,100\r\n"); }, kReplyWaitMs));
    EXPECT_TRUE(line.received.contains("#RSBA,9600\r\n#RSAV,2\r\n")) << line.received.toStdString();

    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_EQ(comports::devicePath(8, IniFile(settings)), comports::ruleDevice(8));
}

} // namespace
