// The serial component over a pseudo-terminal pair: opening and its errors, line settings,
// writes in order and whole, and received bytes cut into chunks at idle gaps of the line (the
// rule exactly, on the caller's clock, and the component over the line with generous gaps, its
// thread held up past a gap too).
#include "Comm.h"
#include "IdleChunker.h"
#include "PortLock.h"
#include "PtyPair.h"
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

namespace {

struct Received {
    QList<QByteArray> chunks;
    bool offThread = false;
    int total() const
    {
        int n = 0;
        for (const QByteArray &c : chunks)
            n += int(c.size());
        return n;
    }
};

class McuCommTest : public ::testing::Test {
protected:
    McuCommTest()
    {
        comm.CommName = pty.devicePath();
        QObject::connect(&comm, &TComm::ReceiveData, [this](const QByteArray &chunk) {
            received.chunks.append(chunk);
            received.offThread |= QThread::currentThread() != qApp->thread();
        });
    }

    PtyPair pty;
    TComm comm;
    Received received;
};

QByteArray pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i * 7 + i / 256));
    return bytes;
}

// The component's thread held up inside the whole-chunk test right after its first read, until
// the test lets it go.
namespace heldUp {
QSemaphore reading; // the thread is held
QSemaphore goOn;
std::atomic<bool> held{false};
bool wholeTest(const QByteArray &)
{
    if (!held.exchange(true)) {
        reading.release();
        goOn.acquire();
    }
    return false;
}
} // namespace heldUp

// Waits until the terminal has input for its reader: any descriptor of the device tells it,
// without taking the bytes.
bool inputWaiting(const QString &device, int timeoutMs)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device) {
            pollfd line{fd.toInt(), POLLIN, 0};
            return ::poll(&line, 1, timeoutMs) == 1;
        }
    }
    return false;
}

} // namespace

TEST_F(McuCommTest, OpenFailureSaysWhichPortAndStaysClosed)
{
    comm.CommName = QStringLiteral("/dev/no-such-port");
    try {
        comm.StartComm();
        FAIL() << "opened a port that does not exist";
    } catch (const CommOpenError &e) {
        EXPECT_NE(std::string(e.what()).find("/dev/no-such-port"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(comm.WriteCommData("x"));
}

TEST_F(McuCommTest, CloseIsHarmlessWhenClosed)
{
    comm.StopComm();
    comm.StartComm();
    comm.StopComm();
    comm.StopComm();
    EXPECT_FALSE(comm.IsOpen());
    comm.StartComm(); // and the port opens again, as after a baud change
    EXPECT_TRUE(comm.IsOpen());
}

TEST_F(McuCommTest, AppliesLineSettingsAndBaudRate)
{
    comm.BaudRate = 19200;
    comm.StartComm();
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.masterFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

TEST_F(McuCommTest, WriteFailsWhenClosedOrEmpty)
{
    EXPECT_FALSE(comm.WriteCommData("abc"));
    comm.StartComm();
    EXPECT_FALSE(comm.WriteCommData(QByteArray()));
    EXPECT_TRUE(comm.WriteCommData("abc"));
    EXPECT_EQ(pty.read(3), QByteArray("abc"));
}

TEST_F(McuCommTest, WritesGoOutInOrderAndWhole)
{
    comm.StartComm();
    const QByteArray large = pattern(70000); // beyond a 16-bit count
    ASSERT_TRUE(comm.WriteCommData("first:"));
    ASSERT_TRUE(comm.WriteCommData(large));
    ASSERT_TRUE(comm.WriteCommData(":last"));
    const QByteArray expected = "first:" + large + ":last";
    EXPECT_EQ(pty.read(int(expected.size()), 5000), expected);
}

// Whether the reader looks at its idle timer before it reads the next bytes, or (held up past the
// idle time on a busy machine) reads them first, the chunks are the same.
TEST(IdleChunker, TheComponentsIdleGapOf5MsEndsAChunkAndAShorterOneDoesNot)
{
    using namespace std::chrono_literals;
    using Clock = IdleChunker::Clock;
    const Clock::time_point t0{1s};
    struct Case {
        const char *name;
        std::chrono::microseconds gap; // between the first and the second piece
        int chunks;
    } cases[] = {
        {"no gap", 0us, 1},
        {"just under 5 ms", 4900us, 1},
        {"5 ms", 5000us, 2},
        {"just over 5 ms", 5100us, 2},
    };
    for (const Case &c : cases) {
        for (const bool timerFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (timerFirst ? ", idle timer first" : ", next bytes first"));
            IdleChunker chunker(std::chrono::milliseconds(TComm::ReadIntervalTimeout), TComm::MaxChunk);
            QList<QByteArray> chunks;
            EXPECT_TRUE(chunker.receive("\xFF\x03\x80", t0).isEmpty());
            if (const auto chunk = timerFirst ? chunker.expire(t0 + c.gap) : std::nullopt)
                chunks.append(*chunk);
            chunks += chunker.receive(QByteArray("\x00\x00\x83", 3), t0 + c.gap);
            EXPECT_FALSE(chunker.expire(t0 + c.gap + 4900us)) << "the line has not idled long enough yet";
            ASSERT_EQ(chunker.deadline(), t0 + c.gap + 5ms);
            if (const auto chunk = chunker.expire(t0 + c.gap + 5ms))
                chunks.append(*chunk);
            EXPECT_FALSE(chunker.deadline()) << "nothing left pending";
            EXPECT_EQ(chunks.size(), c.chunks);
            EXPECT_EQ(chunks.join(), QByteArray("\xFF\x03\x80\x00\x00\x83", 6));
        }
    }
}

TEST(IdleChunker, AChunkNeverGrowsBeyondTheLargestSize)
{
    const IdleChunker::Clock::time_point t0{};
    IdleChunker chunker(std::chrono::milliseconds(TComm::ReadIntervalTimeout), TComm::MaxChunk);
    const QList<QByteArray> full = chunker.receive(QByteArray(2 * 65535 + 10, 'x'), t0);
    ASSERT_EQ(full.size(), 2);
    EXPECT_EQ(full[0].size(), 65535);
    EXPECT_EQ(full[1].size(), 65535);
    EXPECT_EQ(chunker.flush(), QByteArray(10, 'x'));
    EXPECT_EQ(chunker.flush(), QByteArray());
}

TEST_F(McuCommTest, IdleGapEndsAChunkOnTheOwnersThread)
{
    comm.StartComm();
    pty.write("\xFF\x03\x80");
    // The line idles until the first chunk has been handed over, however long that takes.
    ASSERT_TRUE(waitFor([&] { return received.total() == 3; }));
    pty.write(QByteArray("\x00\x00\x83", 3));
    ASSERT_TRUE(waitFor([&] { return received.total() == 6; }));
    settle(50);
    ASSERT_EQ(received.chunks.size(), 2);
    EXPECT_EQ(received.chunks[0], QByteArray("\xFF\x03\x80"));
    EXPECT_EQ(received.chunks[1], QByteArray("\x00\x00\x83", 3));
    EXPECT_FALSE(received.offThread);
}

// A busy machine does not run the component's thread for longer than the idle time after it read
// "O"; meanwhile "K" comes. The thread then finds "K" before it looks at its idle timer: the gap
// still ends the chunk before "K" (a slow line's answer is not held back as one growing chunk).
TEST_F(McuCommTest, IdleGapEndsAChunkWhenTheThreadIsHeldUpPastIt)
{
    heldUp::held = false;
    comm.SetWholeChunkTest(&heldUp::wholeTest);
    comm.StartComm();
    pty.write("O");
    const bool holding = heldUp::reading.tryAcquire(1, 5000);
    pty.write("K");
    const bool kWaiting = holding && inputWaiting(pty.devicePath(), 5000);
    QThread::msleep(TComm::ReadIntervalTimeout + 1); // the thread stays held past its idle time
    heldUp::goOn.release();
    ASSERT_TRUE(holding);
    ASSERT_TRUE(kWaiting);
    ASSERT_TRUE(waitFor([&] { return received.total() == 2; }));
    settle(50);
    EXPECT_EQ(received.chunks, (QList<QByteArray>{"O", "K"}));
}

TEST_F(McuCommTest, BytesWithoutIdleGapStayOneChunk)
{
    comm.StartComm();
    const QByteArray packet = pattern(136);
    pty.write(packet);
    ASSERT_TRUE(waitFor([&] { return received.total() == 136; }));
    settle(50);
    ASSERT_EQ(received.chunks.size(), 1);
    EXPECT_EQ(received.chunks[0], packet);
}

TEST_F(McuCommTest, WritesFailOnceTheDeviceHasGone)
{
    comm.StartComm();
    ASSERT_TRUE(comm.WriteCommData("x"));
    pty.closeMaster(); // the far side hangs up, as when an adapter is pulled out
    ASSERT_TRUE(waitFor([&] { return !comm.IsOpen(); }));
    EXPECT_FALSE(comm.WriteCommData("y"));
    comm.StopComm(); // still harmless
}

// The hold the serial component takes on its device: a second hold is refused with the reason,
// and a device whose far side is still there is not taken for gone (a read that found nothing is
// no loss), while one that hung up is.
TEST(McuPortLock, HoldsTheDeviceAndTellsAHangUpFromAnEmptyRead)
{
    PtyPair pty;
    PortLock first;
    ASSERT_EQ(first.Take(pty.devicePath()), QString());
    EXPECT_TRUE(first.Held());
    PortLock second;
    const QString refused = second.Take(pty.devicePath());
    EXPECT_TRUE(refused.contains(QStringLiteral("占用"))) << refused.toStdString();
    EXPECT_FALSE(second.Held());
    EXPECT_FALSE(first.DeviceGone()) << "nothing to read is not a lost device";
    pty.closeMaster();
    EXPECT_TRUE(first.DeviceGone());
    first.Release();
    EXPECT_FALSE(first.Held());
}
