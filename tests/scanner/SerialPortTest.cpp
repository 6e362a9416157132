// The serial channel over pseudo terminals: the channel opens the slave side as COM7 (named in
// the settings file's "Ports" section), the test plays the scanner on the master side.
#include "SerialPort.h"

#include "ComPorts.h"
#include "IniFile.h"
#include "EventLoop.h"
#include "PtyPair.h"
#include "PtyWriter.h"
#include "SerialDevice.h"
#include "TcpLine.h"
#include "TempDir.h"
#include "Tick.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Reaches into the channel where a pseudo terminal cannot: the ring is fed the way the monitor
// thread feeds it, and the driver's input queue is read as the monitor thread reads it.
class SerialPortTestAccess {
public:
    static void RingPut(TSerialPort &port, const QByteArray &bytes)
    {
        port.RingPut(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    }
    static int DriverInputQueue(TSerialPort &port) { return port.m_hComm->inputQueue(); }
    static constexpr size_t kArrivals = TSerialPort::kArrivals; // pieces whose times are kept
    // Runs hold on the monitor thread before each of its waits.
    static void HoldBeforeWait(TSerialPort &port, std::function<void()> hold) { port.m_beforeWait = std::move(hold); }
};

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 7;
// Input and CTS notices: a mask under which the owner hears of every burst read.
constexpr uint32_t kNoticeMask = EV_CTS | EV_RXCHAR;
constexpr int kSendBufferSize = 65536;

// A byte stream without short repeats, so a lost, doubled or moved byte shows.
QByteArray pattern(int count, uint32_t seed = 0x9E3779B9u)
{
    QByteArray bytes(count, Qt::Uninitialized);
    uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Waits, without running the event loop, until done() holds or timeoutMs has passed.
bool waitWithoutPumping(const std::function<bool()> &done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

QByteArray readAll(TSerialPort &port)
{
    QByteArray all;
    uint8_t chunk[10000];
    while (const int n = port.ReadBytes(chunk, int(sizeof chunk)))
        all.append(reinterpret_cast<const char *>(chunk), n);
    return all;
}

void send(TSerialPort &port, const QByteArray &bytes)
{
    port.SendBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

QString errorReport(const char *name, int error, int port = kCom)
{
    return QStringLiteral("WARNING:  %1 Failed with the following error: \n%2\nPort: %3\n")
        .arg(QLatin1String(name), QString::fromLocal8Bit(std::strerror(error)))
        .arg(port);
}

// An owner that records the notifications it gets, on its own thread.
class RecordingOwner : public QObject {
public:
    std::vector<QEvent::Type> types;
    std::vector<int> ports;
    int wakes = 0; // calls queued to it from another thread

protected:
    bool event(QEvent *e) override
    {
        wakes += e->type() == QEvent::MetaCall ? 1 : 0;
        if (e->type() < QEvent::User || e->type() > QEvent::User + 8)
            return QObject::event(e);
        types.push_back(e->type());
        ports.push_back(static_cast<CommNotification *>(e)->lParam);
        return true;
    }
};

// The channel's error reports, with the thread each one came on.
class RecordingErrors : public ChannelErrorSink {
public:
    QStringList texts;
    std::vector<QThread *> threads;
    void ChannelError(const QString &text) override
    {
        texts.push_back(text);
        threads.push_back(QThread::currentThread());
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    SerialPortTest()
    {
        IniFile ini(settingsPath());
        comports::registerDevice(kCom, pty.devicePath(), ini);
    }

    QString settingsPath() const { return dir.file(QStringLiteral("lasermon.ini")); }
    void registerDevice(int number, const QString &device)
    {
        IniFile ini(settingsPath());
        comports::registerDevice(number, device, ini);
    }

    // A server listening on 127.0.0.1 at a port the system picks, registered as COMcom; -1
    // (errno) when it cannot listen.
    int listenAs(int com)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0
            || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            errno = error;
            return -1;
        }
        registerDevice(com, QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(a.sin_port)));
        return fd;
    }

    // Opens COM7 as lasermon does (8 data bits, no parity, 1 stop bit), with notices by default.
    bool open(TSerialPort &port, int baud = 115200, uint32_t mask = kNoticeMask,
              int sendBufferSize = kSendBufferSize)
    {
        return port.OpenPort(&owner, kCom, baud, 'N', 8, 1, mask, sendBufferSize);
    }
    bool openAndStart(TSerialPort &port, int baud = 115200, uint32_t mask = kNoticeMask)
    {
        return open(port, baud, mask) && port.StartMonitor();
    }
    // Whether another channel can have the device now.
    bool deviceFree()
    {
        TSerialPort probe(settingsPath(), errors);
        const bool opened = open(probe);
        probe.ShutdownPort();
        return opened;
    }

    TempDir dir;
    PtyPair pty;
    RecordingOwner owner;
    RecordingErrors errors;
};

TEST_F(SerialPortTest, ChannelWithoutDeviceDoesNothing)
{
    TSerialPort port(settingsPath(), errors);
    uint8_t byte = 0;
    EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
    EXPECT_EQ(port.GetRxTotal(), 0);
    send(port, "#RS\r\n");
    EXPECT_FALSE(port.StartMonitor());
    port.ShutdownPort();
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(SerialPortTest, OpenRefusalsHoldNothing)
{
    enum class Holder { None, Channel, Flock };
    struct Case {
        const char *name;
        int portnr;
        bool withOwner;
        Holder holder;
    };
    const Case cases[] = {
        {"port 0", 0, true, Holder::None},
        {"port 100", 100, true, Holder::None},
        {"no owner", kCom, false, Holder::None},
        {"absent device", 8, true, Holder::None},
        {"held by another channel", kCom, true, Holder::Channel},
        {"held by open and flock", kCom, true, Holder::Flock},
    };
    // COM0 and COM100 name the real device, so only the range check can refuse them.
    registerDevice(0, pty.devicePath());
    registerDevice(100, pty.devicePath());
    registerDevice(8, dir.file(QStringLiteral("no-such-tty")));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto otherChannel = std::make_unique<TSerialPort>(settingsPath(), errors);
        int lockFd = -1;
        if (c.holder == Holder::Channel) {
            ASSERT_TRUE(open(*otherChannel));
        } else if (c.holder == Holder::Flock) {
            lockFd = ::open(QFile::encodeName(pty.devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(lockFd, 0);
            ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }

        TSerialPort port(settingsPath(), errors);
        EXPECT_FALSE(port.OpenPort(c.withOwner ? &owner : nullptr, c.portnr, 115200, 'N', 8, 1, kNoticeMask,
                                   kSendBufferSize));
        EXPECT_FALSE(port.StartMonitor());

        otherChannel.reset();
        if (lockFd >= 0)
            ::close(lockFd);
        EXPECT_TRUE(deviceFree()) << "the refused channel still holds the device";
        // The same channel opens the device afterwards: no lock or device was left held.
        EXPECT_TRUE(open(port));
        port.ShutdownPort();
    }
    EXPECT_TRUE(errors.texts.empty()) << "the channel reports no open failure itself";
}

TEST_F(SerialPortTest, ConfigurationFailureIsReportedAndPortStaysOpen)
{
    struct Case {
        uint32_t mask;
        char parity;
        int dataBits;
        int stopBits;
        const char *failedStep; // null: no failure
    };
    const Case cases[] = {
        {kNoticeMask, 'N', 8, 1, nullptr},
        {kNoticeMask, 'N', 9, 1, "BuildCommDCB()"},
        {kNoticeMask, 'X', 8, 1, "BuildCommDCB()"},
        {kNoticeMask, 'N', 8, 3, "BuildCommDCB()"},
        {kNoticeMask | 0x10000, 'N', 8, 1, "SetCommMask()"},
        // The first failure is reported and the steps after it are skipped.
        {kNoticeMask | 0x10000, 'N', 9, 1, "SetCommMask()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failedStep ? c.failedStep : "none");
        errors.texts.clear();
        TSerialPort port(settingsPath(), errors);
        EXPECT_TRUE(port.OpenPort(&owner, kCom, 115200, c.parity, c.dataBits, c.stopBits, c.mask, kSendBufferSize));
        EXPECT_FALSE(deviceFree()) << "the device stays open";
        if (!c.failedStep) {
            EXPECT_TRUE(errors.texts.empty());
            continue;
        }
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_EQ(errors.texts[0], errorReport(c.failedStep, EINVAL));
    }
}

TEST_F(SerialPortTest, LineSettingsAreAppliedRaw)
{
    struct Case {
        int baud;
        char parity;
        int dataBits;
        int stopBits;
        tcflag_t frame; // expected parity kind and stop bits
    };
    // A pseudo terminal keeps the rate, odd/mark parity and stop bits it is given, but always
    // reports 8 data bits and parity off, so data bits and even/none cannot be told apart here.
    // Each case starts from the one before, so bits left over from it would show.
    const Case cases[] = {
        {9600, 'O', 5, 1, PARODD},          {57600, 'M', 8, 1, PARODD | CMSPAR},
        {43000, 'S', 6, 2, CMSPAR | CSTOPB}, {1382400, 'E', 7, 2, CSTOPB},
        {115200, 'N', 8, 1, 0},
    };
    const tcflag_t frameBits = PARODD | CMSPAR | CSTOPB;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        // Leave the terminal cooked, with flow control, as another program might.
        termios2 tio{};
        ASSERT_EQ(ioctl(pty.masterFd(), TCGETS2, &tio), 0);
        tio.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP;
        tio.c_oflag |= OPOST;
        tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        tio.c_cflag |= CRTSCTS;
        ASSERT_EQ(ioctl(pty.masterFd(), TCSETS2, &tio), 0);

        TSerialPort port(settingsPath(), errors);
        ASSERT_TRUE(port.OpenPort(&owner, kCom, c.baud, c.parity, c.dataBits, c.stopBits, kNoticeMask,
                                  kSendBufferSize));
        ASSERT_EQ(ioctl(pty.masterFd(), TCGETS2, &tio), 0); // the master sees the slave's settings
        EXPECT_EQ(tio.c_ospeed, speed_t(c.baud));
        EXPECT_EQ(tio.c_ispeed, speed_t(c.baud));
        EXPECT_EQ(tio.c_cflag & frameBits, c.frame);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL | CRTSCTS), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    }
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(SerialPortTest, ReadBytesTakesChunksInArrivalOrder)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(openAndStart(port));
    uint8_t chunk[10000];
    EXPECT_EQ(port.ReadBytes(chunk, 10000), 0);

    const QByteArray sent = pattern(25000);
    PtyWriter scanner(pty, sent);
    ASSERT_TRUE(pumpUntil([&] { return port.GetRxTotal() == 25000; }));
    QByteArray got;
    for (const int expected : {10000, 10000, 5000, 0}) {
        const int n = port.ReadBytes(chunk, 10000);
        EXPECT_EQ(n, expected);
        got.append(reinterpret_cast<const char *>(chunk), n);
    }
    EXPECT_EQ(got, sent);
    port.ShutdownPort();
}

TEST_F(SerialPortTest, FullRingDropsFurtherBytesButCountsThem)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(open(port));
    const QByteArray fill = pattern(2000000);
    SerialPortTestAccess::RingPut(port, fill);
    ASSERT_TRUE(port.StartMonitor());

    pty.write("X"); // finds the ring full
    ASSERT_TRUE(pumpUntil([&] { return port.GetRxTotal() == 1; }));
    uint8_t first = 0;
    ASSERT_EQ(port.ReadBytes(&first, 1), 1);
    EXPECT_EQ(char(first), fill[0]);
    pty.write("Y"); // fits in the slot just freed
    ASSERT_TRUE(pumpUntil([&] { return port.GetRxTotal() == 2; }));

    EXPECT_EQ(readAll(port), fill.mid(1) + "Y");
    port.ShutdownPort();
}

// A read is timed by when the monitor thread received its last byte, however late it is read.
TEST_F(SerialPortTest, EachReadIsTimedByWhenItsLastByteArrived)
{
    ManualTick clock(5000);
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(open(port));
    ASSERT_TRUE(port.StartMonitor());
    EXPECT_FALSE(port.LastReadArrival().has_value());

    pty.write(pattern(100));
    ASSERT_TRUE(waitWithoutPumping([&] { return port.GetRxTotal() == 100; }));
    clock.advance(300); // the reader comes late
    uint8_t chunk[100];
    ASSERT_EQ(port.ReadBytes(chunk, 50), 50);
    EXPECT_EQ(port.LastReadArrival(), std::optional<uint32_t>(5000)) << "when it came, not when it was read";

    pty.write(pattern(10, 5));
    ASSERT_TRUE(waitWithoutPumping([&] { return port.GetRxTotal() == 110; }));
    clock.advance(300);
    EXPECT_EQ(port.ReadBytes(chunk, 100), 60);
    EXPECT_EQ(port.LastReadArrival(), std::optional<uint32_t>(5300)) << "the last byte read came in the later piece";
    port.ShutdownPort();
}

// The record of arrivals is bounded: past its size the oldest pieces take the time of the next
// piece kept, later than they came, never earlier.
TEST_F(SerialPortTest, ArrivalsBeyondTheRecordTakeALaterTime)
{
    ManualTick clock(0);
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(open(port));
    constexpr int kPieces = int(SerialPortTestAccess::kArrivals) + 44;
    for (int i = 0; i < kPieces; ++i) { // piece i arrives at tick i
        SerialPortTestAccess::RingPut(port, pattern(10, uint32_t(i + 1)));
        clock.advance(1);
    }
    const struct {
        int bytes;     // read next
        uint32_t tick; // when the last of them is taken to have come
    } reads[] = {{1, 44}, {500, 50}, {10 * 100 - 501, 99}, {1, 100}, {10 * (kPieces - 101), kPieces - 1}};
    for (const auto &r : reads) {
        std::vector<uint8_t> chunk(size_t(r.bytes), 0);
        ASSERT_EQ(port.ReadBytes(chunk.data(), r.bytes), r.bytes);
        EXPECT_EQ(port.LastReadArrival(), std::optional<uint32_t>(r.tick)) << r.bytes;
    }
}

TEST_F(SerialPortTest, APieceThatOnlyPartlyFitsKeepsItsHead)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(open(port));
    // The ring is left with 5 free slots, starting where the read index was put.
    for (const int start : {TSerialPort::RingSize - 100, 2 /* the free slots wrap past the end */}) {
        SCOPED_TRACE(start);
        const QByteArray lead = pattern(start, 3);
        SerialPortTestAccess::RingPut(port, lead);
        ASSERT_EQ(readAll(port), lead);
        const QByteArray bulk = pattern(TSerialPort::RingSize - 6, 4);
        SerialPortTestAccess::RingPut(port, bulk);
        SerialPortTestAccess::RingPut(port, QByteArray("ABCDEFGH"));
        EXPECT_EQ(readAll(port), bulk + "ABCDE");
    }
}

TEST_F(SerialPortTest, RingWrapsWithoutLosingOrReordering)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(open(port));
    // Move both indexes to 11 slots before the end, then put 30 bytes across the end.
    const QByteArray lead = pattern(TSerialPort::RingSize - 11, 1);
    SerialPortTestAccess::RingPut(port, lead);
    ASSERT_EQ(readAll(port), lead);

    for (const int piece : {30, 7, 1}) {
        SCOPED_TRACE(piece);
        const QByteArray bytes = pattern(30, uint32_t(piece));
        SerialPortTestAccess::RingPut(port, bytes);
        QByteArray got;
        uint8_t chunk[30];
        while (const int n = port.ReadBytes(chunk, piece))
            got.append(reinterpret_cast<const char *>(chunk), n);
        EXPECT_EQ(got, bytes);
        // Back to 11 slots before the end for the next round.
        const QByteArray rest = pattern(TSerialPort::RingSize - 30, 2);
        SerialPortTestAccess::RingPut(port, rest);
        ASSERT_EQ(readAll(port), rest);
    }
}

TEST_F(SerialPortTest, StreamAtFastestRateArrivesCompleteAndInOrder)
{
    struct Case {
        const char *name;
        int bytesPerSecond; // 0: as fast as the line takes them
        int total;
    };
    const Case cases[] = {
        {"1382400 baud, 10 bits a byte", 138240, 138240 * 5 / 2},
        {"unpaced, over twice the ring", 0, 4500000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner.types.clear();
        TSerialPort port(settingsPath(), errors);
        ASSERT_TRUE(openAndStart(port, 1382400));
        const QByteArray sent = pattern(c.total);

        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        bool complete = false;
        {
            PtyWriter scanner(pty, sent, c.bytesPerSecond);
            complete = pumpUntil(
                [&] {
                    got += readAll(port);
                    return got.size() >= c.total;
                },
                60000);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        port.ShutdownPort();

        ASSERT_TRUE(complete) << got.size() << " of " << c.total << " bytes";
        EXPECT_TRUE(got == sent) << "bytes lost, doubled or out of order";
        EXPECT_EQ(port.GetRxTotal(), c.total);
        EXPECT_FALSE(owner.types.empty());
        std::cout << "[ figure   ] " << c.name << ": " << c.total << " bytes in " << seconds << " s, "
                  << int(c.total / seconds / 1000) << " KB/s through the channel\n";
    }
}

// The owner hears of the comm events its mask names, in the table's order, and an owner whose
// mask names none (input only) is never woken by the channel at all.
TEST_F(SerialPortTest, NotificationsFollowTheConfiguredMaskInTableOrder)
{
    struct Case {
        uint32_t mask;
        std::vector<QEvent::Type> expected;
    };
    const Case cases[] = {
        {EV_CTS | EV_RXCHAR, {WM_COMM_CTS_DETECTED}},
        {EV_RXCHAR | EV_RXFLAG | EV_RING | EV_ERR | EV_BREAK | EV_CTS,
         {WM_COMM_CTS_DETECTED, WM_COMM_BREAK_DETECTED, WM_COMM_ERR_DETECTED, WM_COMM_RING_DETECTED,
          WM_COMM_RXFLAG_DETECTED}},
        {EV_RXCHAR, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        owner.types.clear();
        owner.ports.clear();
        owner.wakes = 0;
        TSerialPort port(settingsPath(), errors);
        ASSERT_TRUE(openAndStart(port, 115200, c.mask));
        pty.write("A"); // one comm event
        ASSERT_TRUE(pumpUntil([&] { return port.GetRxTotal() == 1 && owner.types.size() >= c.expected.size(); }));
        port.ShutdownPort(); // delivers what is still on its way
        EXPECT_EQ(owner.types, c.expected);
        EXPECT_EQ(owner.ports, std::vector<int>(c.expected.size(), kCom)) << "lParam is the port number";
        EXPECT_EQ(owner.wakes > 0, !c.expected.empty());
        EXPECT_EQ(readAll(port), "A");
    }
}

// An owner on a thread of its own that is held in its first notification until the test opens
// the gate: a window busy for as long as the test likes.
class GatedOwner : public QObject {
public:
    GatedOwner()
    {
        moveToThread(&thread_);
        thread_.start();
    }
    ~GatedOwner() override
    {
        open();
        QMetaObject::invokeMethod(
            this, [this] { moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    bool waitEntered() { return entered_.get_future().wait_for(10s) == std::future_status::ready; }
    void open()
    {
        std::call_once(opened_, [this] { release_.set_value(); });
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != WM_COMM_CTS_DETECTED)
            return QObject::event(e);
        if (!held_) {
            held_ = true;
            entered_.set_value();
            release_.get_future().wait();
        }
        return true;
    }

private:
    QThread thread_;
    std::promise<void> entered_;
    std::promise<void> release_;
    std::once_flag opened_;
    bool held_ = false;
};

TEST_F(SerialPortTest, MonitorGoesOnReadingWhileTheOwnerIsBusyAndStopsWithoutIt)
{
    enum class Stop { Shutdown, Delete };
    for (const Stop stop : {Stop::Shutdown, Stop::Delete}) {
        SCOPED_TRACE(int(stop));
        GatedOwner gated;
        auto port = std::make_unique<TSerialPort>(settingsPath(), errors);
        const auto openGate = qScopeGuard([&] { gated.open(); });
        ASSERT_TRUE(port->OpenPort(&gated, kCom, 115200, 'N', 8, 1, kNoticeMask, kSendBufferSize));
        ASSERT_TRUE(port->StartMonitor());
        pty.write("A");
        ASSERT_TRUE(gated.waitEntered());

        // The owner is held in its notification; the monitor still reads everything.
        const QByteArray more = pattern(5000);
        pty.write(more);
        ASSERT_TRUE(waitWithoutPumping([&] { return port->GetRxTotal() == 1 + more.size(); }))
            << port->GetRxTotal() << " bytes read while the owner was busy";
        EXPECT_EQ(readAll(*port), "A" + more);
        if (stop == Stop::Shutdown)
            port->ShutdownPort();
        else
            port.reset();
        EXPECT_TRUE(deviceFree()) << "stopped while the owner was still busy";
    }
}

// Holds the monitor thread before its next wait once it has read a byte, until released.
class MonitorHold {
public:
    void maybeHold(const TSerialPort &port)
    {
        if (port.GetRxTotal() == 0)
            return;
        std::call_once(entered_, [this] {
            arrived_.set_value();
            release_.get_future().wait();
        });
    }
    bool waitArrived() { return arrived_.get_future().wait_for(10s) == std::future_status::ready; }
    void release()
    {
        std::call_once(released_, [this] { release_.set_value(); });
    }

private:
    std::once_flag entered_, released_;
    std::promise<void> arrived_, release_;
};

TEST_F(SerialPortTest, SendGoesOutAndDiscardsInputNotYetTaken)
{
    TSerialPort port(settingsPath(), errors);
    MonitorHold hold;
    SerialPortTestAccess::HoldBeforeWait(port, [&] { hold.maybeHold(port); });
    const auto release = qScopeGuard([&] { hold.release(); }); // before the channel stops, on every path
    ASSERT_TRUE(port.OpenPort(&owner, kCom, 115200, 'N', 8, 1, kNoticeMask, kSendBufferSize));
    ASSERT_TRUE(port.StartMonitor());
    pty.write("A");
    ASSERT_TRUE(hold.waitArrived());

    // The monitor is held before its wait: these bytes wait in the driver.
    pty.write("BBBB");
    ASSERT_TRUE(waitWithoutPumping([&] { return SerialPortTestAccess::DriverInputQueue(port) == 4; }));
    send(port, "#RS\r\n");
    hold.release();

    EXPECT_EQ(pty.read(5), "#RS\r\n");
    pty.write("Z"); // queued behind the B's, had they survived
    ASSERT_TRUE(waitWithoutPumping([&] { return port.GetRxTotal() >= 2; }));
    port.ShutdownPort();
    EXPECT_EQ(port.GetRxTotal(), 2);
    EXPECT_EQ(readAll(port), "AZ");
}

TEST_F(SerialPortTest, OversizedSendIsRefusedWhole)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(port.OpenPort(&owner, kCom, 115200, 'N', 8, 1, kNoticeMask, 8));
    ASSERT_TRUE(port.StartMonitor());
    send(port, "123456789");
    ASSERT_EQ(errors.texts, QStringList{errorReport("SendBytes()", EMSGSIZE)});
    send(port, "#SU\r\n");
    EXPECT_EQ(pty.read(5), "#SU\r\n");
    port.ShutdownPort();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST_F(SerialPortTest, HangUpIsReportedOnceAndMonitorStaysResponsive)
{
    TSerialPort port(settingsPath(), errors);
    ASSERT_TRUE(openAndStart(port));
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !errors.texts.empty(); }));
    EXPECT_EQ(errors.texts, QStringList{errorReport("WaitCommEvent()", EIO)});
    EXPECT_EQ(errors.threads[0], QThread::currentThread()) << "shown on the owner's thread";

    // The monitor thread waits quietly instead of spinning on the dead device.
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(processCpuSeconds() - before, 0.1);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.texts.size(), 1u) << "a hang-up is reported once";

    // It still serves the send event: the write fails and is reported.
    send(port, "#RS\r\n");
    ASSERT_TRUE(pumpUntil([&] { return errors.texts.size() == 2; }));
    EXPECT_EQ(errors.texts.last(), errorReport("WriteFile()", EIO));
    port.ShutdownPort();
}

// A COM name mapped to tcp://HOST:PORT: the same channel over a raw TCP connection. Bytes go
// both ways unchanged; the rate is only as given; the server closing the connection is a lost
// device, told once, with the monitor waiting quietly afterwards.
TEST_F(SerialPortTest, NetworkPortCarriesTheLineAndAClosedConnectionIsALostDevice)
{
    const int server = listenAs(8);
    ASSERT_GE(server, 0) << std::strerror(errno);
    const auto closeServer = qScopeGuard([&] { ::close(server); });

    TSerialPort port(settingsPath(), errors);
    int lost = 0;
    port.SetLostSink([&] { ++lost; });
    ASSERT_TRUE(port.OpenPort(&owner, 8, 921600, 'N', 8, 1, kNoticeMask, kSendBufferSize));
    EXPECT_TRUE(port.RateIsGiven()) << "the server sets the line's rate";
    ASSERT_TRUE(port.StartMonitor());
    const int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    auto closePeer = qScopeGuard([&] { ::close(peer); });

    const QByteArray stream = pattern(300000);
    std::thread writer([&] { EXPECT_EQ(::send(peer, stream.constData(), size_t(stream.size()), MSG_NOSIGNAL), stream.size()); });
    QByteArray received;
    ASSERT_TRUE(pumpUntil([&] {
        received += readAll(port);
        return received.size() >= stream.size();
    }));
    writer.join();
    EXPECT_EQ(received, stream);
    EXPECT_EQ(port.GetRxTotal(), stream.size());

    send(port, "#RS\r\n");
    char command[16] = {};
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_EQ(QByteArray(command, int(::recv(peer, command, sizeof command, 0))), "#RS\r\n");

    closePeer.dismiss();
    ::close(peer);
    ASSERT_TRUE(pumpUntil([&] { return lost == 1; }));
    EXPECT_TRUE(port.DeviceLost());
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(processCpuSeconds() - before, 0.1) << "no spinning on the closed connection";
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 1) << "told once";
    EXPECT_EQ(errors.texts, QStringList());
    port.ShutdownPort();

    TSerialPort device(settingsPath(), errors);
    ASSERT_TRUE(open(device));
    EXPECT_FALSE(device.RateIsGiven()) << "a device's rate is set by us";
}

namespace {

// A network of the calling thread's own with only its loopback, which the test can cut: with the
// loopback down no packet passes either way, as when a server is switched off or a cable cut
// (nothing is closed, nothing is answered). Sockets made while inside stay in it after leave().
// Needs the right to make a network namespace (root).
class CuttableLoopback {
public:
    ~CuttableLoopback()
    {
        leave();
        if (control_ >= 0)
            ::close(control_);
    }
    // Enters the new network and brings its loopback up; false with the reason otherwise.
    bool enter(std::string &why)
    {
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || unshare(CLONE_NEWNET) != 0) {
            why = std::string("no network namespace of our own: ") + std::strerror(errno);
            return false;
        }
        control_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (!setLoopbackUp(true)) {
            why = std::string("loopback not up: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Back to the network the thread was in; the sockets made inside stay there.
    void leave()
    {
        if (home_ >= 0) {
            setns(home_, CLONE_NEWNET);
            ::close(home_);
            home_ = -1;
        }
    }
    bool cut() { return setLoopbackUp(false); }

private:
    bool setLoopbackUp(bool up)
    {
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (control_ < 0 || ioctl(control_, SIOCGIFFLAGS, &request) != 0)
            return false;
        request.ifr_flags = short(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        return ioctl(control_, SIOCSIFFLAGS, &request) == 0;
    }

    int home_ = -1;
    int control_ = -1; // a socket inside, to set its loopback by
};

} // namespace

// A server that goes silent without closing (no packet passes any more either way) is noticed by
// the connection's keepalive and told as a lost device once its probes have gone unanswered, in
// about TcpLine's keepalive time, not the system's two hours. Some 11 s.
TEST_F(SerialPortTest, ANetworkPeerThatFallsSilentIsALostDeviceWithinTheKeepaliveTime)
{
    CuttableLoopback network;
    std::string why;
    if (!network.enter(why))
        GTEST_SKIP() << why;
    const int server = listenAs(8);
    ASSERT_GE(server, 0) << std::strerror(errno);
    const auto closeServer = qScopeGuard([&] { ::close(server); });
    TSerialPort port(settingsPath(), errors);
    int lost = 0;
    port.SetLostSink([&] { ++lost; });
    ASSERT_TRUE(port.OpenPort(&owner, 8, 921600, 'N', 8, 1, kNoticeMask, kSendBufferSize));
    network.leave();
    ASSERT_TRUE(port.StartMonitor());
    const int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const auto closePeer = qScopeGuard([&] { ::close(peer); });
    ASSERT_EQ(::send(peer, "#RSBA,9600\r\n", 12, MSG_NOSIGNAL), 12);
    QByteArray received;
    ASSERT_TRUE(pumpUntil([&] {
        received += readAll(port);
        return received.size() >= 12;
    }));

    ASSERT_TRUE(network.cut()) << std::strerror(errno);
    QElapsedTimer silent;
    silent.start();
    constexpr int kKeepaliveMs = 1000 * (TcpLine::kIdleSeconds + TcpLine::kProbeSeconds * TcpLine::kProbes);
    ASSERT_TRUE(pumpUntil([&] { return lost > 0; }, kKeepaliveMs + 20000)) << "not noticed";
    EXPECT_GE(silent.elapsed(), 1000 * TcpLine::kIdleSeconds) << "told before the probes could have failed";
    EXPECT_TRUE(port.DeviceLost());
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 1) << "told once";
    EXPECT_EQ(errors.texts, QStringList());
    port.ShutdownPort();
}

TEST(SerialDevice, SettingsText)
{
    struct Case {
        const char *text;
        bool valid;
        SerialDevice::LineSettings expected;
    };
    const Case cases[] = {
        {"baud=115200 parity=N data=8 stop=1", true, {115200, 'N', 8, 1}},
        {"baud=1382400 parity=e data=7 stop=2", true, {1382400, 'E', 7, 2}},
        {"baud=300 parity=S data=5 stop=1", true, {300, 'S', 5, 1}},
        {"baud=0 parity=N data=8 stop=1", false, {}},
        {"baud=9600 parity=Q data=8 stop=1", false, {}},
        {"baud=9600 parity=N data=4 stop=1", false, {}},
        {"baud=9600 parity=N data=8 stop=0", false, {}},
        {"baud=9600 parity=N data=8", false, {}},
        {"baud=9600 parity=N data=8 stop=1 x", false, {}},
        {"9600,N,8,1", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SerialDevice::LineSettings s;
        errno = 0;
        ASSERT_EQ(SerialDevice::parseSettings(c.text, s), c.valid);
        if (!c.valid) {
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        EXPECT_EQ(s.baud, c.expected.baud);
        EXPECT_EQ(s.parity, c.expected.parity);
        EXPECT_EQ(s.dataBits, c.expected.dataBits);
        EXPECT_EQ(s.stopBits, c.expected.stopBits);
    }
}

TEST(SerialDevice, WriteWaitsForBusyDeviceAndGivesUpWhenItTakesNothing)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_TRUE(device.open(QFile::encodeName(pty.devicePath()).toStdString()));
    ASSERT_TRUE(device.setWriteTimeout(300));
    const QByteArray bytes = pattern(1 << 20); // far more than the terminal buffers

    // Read on the other side: the write waits for room and completes.
    QByteArray got;
    std::thread reader([&] { got = pty.read(bytes.size()); });
    EXPECT_EQ(device.write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())), bytes.size());
    reader.join();
    EXPECT_TRUE(got == bytes);

    // Nobody reads: the write gives up after the timeout.
    QElapsedTimer clock;
    clock.start();
    errno = 0;
    EXPECT_EQ(device.write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
