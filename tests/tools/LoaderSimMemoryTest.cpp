// The simulated loader's memory as a board's: it starts from a dump (--load), stays as it is from
// one upgrade run to the next while the simulator runs, and is dumped when the simulator stops.
// Driven over the simulator's pseudo terminal with frames built by the tool's own frame code.
#include "LoaderFrames.h"
#include "LoaderSimProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kFlashSize = 32768;
constexpr int kXdataSize = 65536;
constexpr int kIfbSize = 256;
constexpr int kWaitMs = 10000;

// The tool's end of the line, byte by byte and frame by frame.
class Line {
public:
    explicit Line(const QString &device) : fd_(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    // Sends sync bytes until the loader confirms; its port number, or -1 when it does not.
    int handshake()
    {
        QElapsedTimer clock;
        clock.start();
        QByteArray received;
        while (clock.elapsed() < kWaitMs) {
            send(QByteArray(1, '\0'));
            received += read(10);
            const int ok = received.indexOf("OK");
            if (ok >= 0 && received.size() > ok + 2)
                return uint8_t(received[ok + 2]);
        }
        return -1;
    }
    // Sends a frame and returns the answer once count bytes of it have come.
    QByteArray exchange(const QByteArray &frame, int count)
    {
        send(frame);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (answer.size() < count && clock.elapsed() < kWaitMs)
            answer += read(50);
        return answer;
    }
    // The data of a ReadMem of count bytes (at most 251) from address.
    QByteArray readMemory(loader::Area area, uint16_t address, uint8_t count)
    {
        const QByteArray reply = exchange(loader::ReadMemFrame(area, address, count), count + 7);
        return reply.size() == count + 7 ? reply.mid(6, count) : QByteArray();
    }

private:
    void send(const QByteArray &bytes) { ASSERT_EQ(::write(fd_, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    QByteArray read(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        char buffer[512];
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    int fd_;
};

const QByteArray &ack()
{
    static const QByteArray frame = loader::BuildFrame(loader::code::Ack, QByteArray(2, '\0'));
    return frame;
}

class LoaderSimMemory : public ::testing::Test {
protected:
    // Writes a dump of this memory into folder (as --dump does) and returns the folder.
    QString writeDump(const QString &folder, const QByteArray &flash, const QByteArray &xdata, const QByteArray &ifb)
    {
        QDir(dir.path()).mkpath(folder);
        dir.write(folder + QStringLiteral("/flash.bin"), flash);
        dir.write(folder + QStringLiteral("/xdata.bin"), xdata);
        dir.write(folder + QStringLiteral("/ifb.bin"), ifb);
        return dir.file(folder);
    }
    QStringList options(const QStringList &more) const
    {
        return QStringList{"--settings", dir.file(QStringLiteral("mcuflash.ini")), "--com", "61", "--dump",
                           dir.file(QStringLiteral("after"))}
               + more;
    }
    QByteArray dumped(const char *name) const { return dir.read(QStringLiteral("after/") + QLatin1String(name)); }

    TempDir dir;
    const QByteArray flash = pattern(kFlashSize, 7);
    const QByteArray xdata = pattern(kXdataSize, 8);
    const QByteArray ifb = pattern(kIfbSize, 9);
};

TEST_F(LoaderSimMemory, StartsFromALoadedDumpAndDumpsItAgainWhenStopped)
{
    LoaderSimProcess sim(options({"--load", writeDump(QStringLiteral("before"), flash, xdata, ifb)}));
    const QString device = sim.waitReady(61);
    ASSERT_FALSE(device.isEmpty());
    {
        Line line(device);
        ASSERT_TRUE(line.isOpen());
        ASSERT_EQ(line.handshake(), 1);
        ASSERT_EQ(line.exchange(loader::EnableReadFrame(0), 6), ack());
        EXPECT_EQ(line.readMemory(loader::Area::Flash, 0x7F00, 200), flash.mid(0x7F00, 200));
        EXPECT_EQ(line.readMemory(loader::Area::Xdata, 0xF400, 128), xdata.mid(0xF400, 128));
        EXPECT_EQ(line.readMemory(loader::Area::Ifb, 0, 100), ifb.left(100));
    }
    ASSERT_TRUE(sim.stop());
    EXPECT_EQ(dumped("flash.bin"), flash);
    EXPECT_EQ(dumped("xdata.bin"), xdata);
    EXPECT_EQ(dumped("ifb.bin"), ifb);
}

// A run abandoned half way (no end of upgrade), then a new handshake: the second run finds what
// the first one wrote, beside what the board held before.
TEST_F(LoaderSimMemory, ARetryFindsWhatTheRunBeforeLeft)
{
    LoaderSimProcess sim(options({"--load", writeDump(QStringLiteral("before"), flash, xdata, ifb)}));
    const QString device = sim.waitReady(61);
    ASSERT_FALSE(device.isEmpty());
    const QByteArray packet = pattern(128, 10);
    {
        Line line(device);
        ASSERT_EQ(line.handshake(), 1);
        ASSERT_EQ(line.exchange(loader::ErasePageFrame(1), 6), ack());
        ASSERT_EQ(line.exchange(loader::ProgramMemFrame(loader::Area::Flash, 0x0400, packet), 6), ack());
    }
    {
        Line line(device);
        ASSERT_EQ(line.handshake(), 1);
        ASSERT_EQ(line.exchange(loader::EnableReadFrame(0), 6), ack());
        EXPECT_EQ(line.readMemory(loader::Area::Flash, 0x0400, 128), packet);
        EXPECT_EQ(line.readMemory(loader::Area::Flash, 0x0480, 128), QByteArray(128, char(0xFF)));
        EXPECT_EQ(line.readMemory(loader::Area::Flash, 0x0000, 128), flash.left(128));
    }
    ASSERT_TRUE(sim.stop());
    QByteArray expected = flash;
    expected.replace(0x0400, 1024, packet + QByteArray(1024 - 128, char(0xFF)));
    EXPECT_EQ(dumped("flash.bin"), expected);
}

// A folder that holds no whole dump is refused before the simulator takes a port.
TEST_F(LoaderSimMemory, RefusesAFolderThatHoldsNoDump)
{
    const struct {
        const char *name;
        QString folder;
    } cases[] = {
        {"missing folder", dir.file(QStringLiteral("nowhere"))},
        {"short flash", writeDump(QStringLiteral("short"), flash.left(1000), xdata, ifb)},
        {"long ifb", writeDump(QStringLiteral("long"), flash, xdata, ifb + "x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(QStringLiteral(LOADER_SIM), options({"--load", c.folder}));
        ASSERT_TRUE(process.waitForFinished(kWaitMs));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().contains(c.folder.toLocal8Bit()));
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()); // no port announced
    }
}

} // namespace
