// laserrecord with network ports, on the loopback address only: recording through ser2net in
// raw mode in front of the simulated scanner (and the server going away and coming back), a
// server that accepts and closes at once, and the share of the recorded stream with its viewers
// (readers, a stalled one, one sending garbage, too many at once, an address already taken).
#include "NetSupport.h"
#include "PtyPair.h"
#include "RecorderProcess.h"
#include "ScannerSimProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using netsupport::Client;

// Waits until done() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Where bytes start in sent as one unbroken run; -1 when they are not one.
qsizetype RunIn(const QByteArray &sent, const QByteArray &bytes, qsizetype from = 0)
{
    return bytes.isEmpty() ? -1 : sent.indexOf(bytes, from);
}

// A count from the simulator's last lines ("lost N bytes", "N reply bytes").
qint64 SimFigure(const QString &report, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(report);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// A viewer that reads everything the share sends until the share closes it.
class Reader {
public:
    explicit Reader(int port) : client_(port)
    {
        thread_ = std::thread([this] { closed_ = client_.readToEnd(bytes_, kWaitMs); });
    }
    ~Reader()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool connected() const { return client_.connected(); }
    Client &client() { return client_; }
    // Waits for the end of the connection; the bytes received, and whether the share closed it.
    QByteArray finish(bool *closed)
    {
        thread_.join();
        *closed = closed_;
        return bytes_;
    }

private:
    Client client_;
    QByteArray bytes_;
    bool closed_ = false;
    std::thread thread_;
};

} // namespace

// ser2net in front of the simulator's terminal: what laserrecord records over tcp:// is what the
// simulator sent, byte for byte. ser2net stopped mid-stream is a lost device, started again it
// is back, and the recording goes on in the same ring. (The simulator is stopped only after the
// recording: ser2net answers a connection whose device is gone with a text of its own.)
TEST(LaserRecordNetwork, OverSer2NetRecordsWhatTheScannerSentAndGoesOnAfterTheServerRestarts)
{
    TempDir dir;
    const QString sent = dir.file(QStringLiteral("sent.bin"));
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                          {"--settings", dir.file("sim.ini"), "--com", "62", "--baud", "921600", "--seed", "3", "--bytes",
                           "20000000", "--record", sent});
    const QString device = sim.waitReady(62);
    ASSERT_FALSE(device.isEmpty());
    netsupport::Ser2Net server(device, netsupport::FreePort(), 921600);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();

    const QString base = dir.file(QStringLiteral("road"));
    Recorder recorder({"--baud", "921600", "--segment-size", "4096", server.address(), base});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.errors().contains(QStringLiteral("recording %1 (device %1) at 921600 baud (as given, not measured")
                                               .arg(server.address())))
        << recorder.errors().toStdString();

    // A few segments in, the server goes away mid-stream.
    const QString firstArchive = base + QStringLiteral(".Zip");
    ASSERT_TRUE(WaitUntil([&] { return unziptool::List(firstArchive).size() >= 5; }));
    server.stop();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device lost"))) << recorder.errors().toStdString();
    const QByteArray atLoss = ArchiveBytes(base);
    const int entriesAtLoss = int(unziptool::List(firstArchive).size());
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device back"))) << recorder.errors().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return unziptool::List(firstArchive).size() >= entriesAtLoss + 20; }));
    EXPECT_EQ(recorder.stop(SIGINT), 0) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.errors().count(QStringLiteral("device lost")), 1) << recorder.errors().toStdString();
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(kWaitMs));

    const QByteArray all = dir.read(QStringLiteral("sent.bin"));
    const QByteArray recorded = ArchiveBytes(base);
    ASSERT_TRUE(recorded.startsWith(atLoss)) << "the same ring goes on";
    const QByteArray after = recorded.mid(atLoss.size());
    // Each connection's bytes are one unbroken run of what was sent, in order; only what waited
    // in the terminal when a connection opened (each open discards it) is missing between them.
    constexpr qsizetype kEdge = 65536;
    const qsizetype first = RunIn(all, atLoss);
    EXPECT_GE(first, 0) << "run one unbroken";
    EXPECT_LE(first, kEdge);
    EXPECT_GT(atLoss.size(), 5 * 4096);
    const qsizetype second = RunIn(all, after, first + atLoss.size());
    EXPECT_GE(second, 0) << "run two unbroken, after run one";
    EXPECT_GT(after.size(), 20 * 4096);
}

// A server that accepts and closes at once: each connection is a device lost at once; without
// reconnecting, laserrecord ends with exit 3; with it, it keeps trying without filling the
// folder with anything.
TEST(LaserRecordNetwork, AServerThatAcceptsAndClosesAtOnceIsALostDevice)
{
    TempDir dir;
    netsupport::ClosingServer server;
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.port());

    Recorder once({"--no-reconnect", address, dir.file("once")});
    ASSERT_TRUE(once.process().waitForFinished(kWaitMs));
    EXPECT_EQ(once.process().exitCode(), 3) << once.errors().toStdString();
    EXPECT_EQ(once.errors().count(QStringLiteral("laserrecord: device lost")), 1) << once.errors().toStdString();

    Recorder again({address, dir.file("again")});
    ASSERT_TRUE(again.waitFor(QStringLiteral("laserrecord: device back"))) << again.errors().toStdString();
    ASSERT_TRUE(again.waitFor(QStringLiteral("laserrecord: device lost"), 2)) << again.errors().toStdString();
    EXPECT_EQ(again.stop(SIGTERM), 0) << again.errors().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << "nothing received, nothing left";
}

// The share while the scanner streams at the fastest rate with a line that loses what is not
// taken in time: two reading viewers get exactly the bytes recorded from their connection on,
// one that stops reading is cut off, the recording loses nothing, and what a viewer sends (10 MB
// of commands and garbage) never reaches the scanner. Some 35 s: the stalled viewer must fall
// 4 MiB behind at the line's pace.
TEST(LaserRecordShare, ReadersGetTheRecordedBytesTheStalledOneIsCutOffAndNothingIsLost)
{
    TempDir dir;
    const QString sent = dir.file(QStringLiteral("sent.bin"));
    constexpr int kBytes = 4900000;
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                          {"--settings", dir.file("sim.ini"), "--com", "63", "--baud", "1382400", "--overrun", "--seed",
                           "5", "--bytes", QString::number(kBytes), "--record", sent});
    const QString device = sim.waitReady(63);
    ASSERT_FALSE(device.isEmpty());
    const int port = netsupport::FreePort();
    const QString base = dir.file(QStringLiteral("road"));
    Recorder recorder({"--baud", "1382400", "--share", QStringLiteral("127.0.0.1:%1").arg(port), device, base});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: sharing the stream on 127.0.0.1:%1").arg(port)))
        << recorder.errors().toStdString();

    Reader first(port);
    Client stalled(port, 4096);
    ASSERT_TRUE(first.connected() && stalled.connected());
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("viewer 2 connected"))) << recorder.errors().toStdString();
    // The second reader comes later and sends commands the scanner would answer, and garbage.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(" bytes/s, "))) << recorder.errors().toStdString(); // 10 s in
    Reader second(port);
    ASSERT_TRUE(second.connected());
    QByteArray garbage;
    while (garbage.size() < 10 * 1024 * 1024)
        garbage += "#RS\r\n#SU\r\n#BR 9600\r\n" + QByteArray(4000, char(garbage.size() & 0xff));
    garbage.truncate(10 * 1024 * 1024);
    std::thread sender([&] {
        EXPECT_TRUE(second.client().write(garbage));
        second.client().shutdownWrite(); // and goes on watching
    });

    ASSERT_TRUE(recorder.waitFor(QStringLiteral("viewer 2 (127.0.0.1:"))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.errors().contains(QRegularExpression(QStringLiteral("viewer 2 \\(127\\.0\\.0\\.1:\\d+\\) cut off: more than 4194304 bytes waited for it"))))
        << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("viewer 3 (127.0.0.1:"))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("sends no more; the 10485760 bytes it sent were dropped")))
        << recorder.errors().toStdString();
    sender.join();
    ASSERT_TRUE(sim.process().waitForFinished(kWaitMs));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device lost"))) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.stop(SIGINT), 0) << recorder.errors().toStdString();

    const QString report = QString::fromLocal8Bit(sim.process().readAllStandardError());
    EXPECT_EQ(SimFigure(report, QStringLiteral("lost (\\d+) bytes")), 0) << report.toStdString();
    EXPECT_EQ(SimFigure(report, QStringLiteral("(\\d+) reply bytes")), 0) << "no command reached the scanner";
    const QByteArray recorded = ArchiveBytes(base);
    ASSERT_GT(recorded.size(), kBytes / 2);
    EXPECT_TRUE(dir.read(QStringLiteral("sent.bin")).endsWith(recorded)) << "recorded all that was sent since the open";

    bool closed = false;
    const QByteArray one = first.finish(&closed);
    EXPECT_TRUE(closed);
    const QByteArray two = second.finish(&closed);
    EXPECT_TRUE(closed);
    EXPECT_GT(one.size(), recorded.size() - 1000000) << "connected near the start";
    EXPECT_LT(two.size(), one.size() - 1000000) << "connected later";
    EXPECT_GT(two.size(), 1000000) << "connected while the stream ran";
    EXPECT_TRUE(recorded.endsWith(one)) << one.size() << " of " << recorded.size();
    EXPECT_TRUE(recorded.endsWith(two)) << two.size() << " of " << recorded.size();
    EXPECT_FALSE(recorded.contains("#SU")) << "nothing a viewer sent is in the stream";
    EXPECT_TRUE(recorder.errors().contains(QStringLiteral(", 3 viewers"))) << "the status line counts viewers: " << recorder.errors().toStdString();
    EXPECT_EQ(recorder.errors().count(QStringLiteral("cut off")), 1) << recorder.errors().toStdString();
}

// Fifty viewers at once: eight are served, every other one is accepted and closed at once and
// told; the eight get exactly what is recorded. A second recorder whose share address is taken
// says so and records all the same.
TEST(LaserRecordShare, EightOfFiftyViewersAtOnceAndAnAddressInUse)
{
    TempDir dir;
    PtyPair device, other;
    const int port = netsupport::FreePort();
    Recorder recorder({"--share", QStringLiteral("127.0.0.1:%1").arg(port), device.devicePath(), dir.file("road")});
    netsupport::ClosingServer taken;
    Recorder unshared({"--share", QStringLiteral("127.0.0.1:%1").arg(taken.port()), other.devicePath(), dir.file("alone")});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: sharing the stream"))) << recorder.errors().toStdString();
    ASSERT_TRUE(unshared.waitFor(QStringLiteral("laserrecord: recording"))) << unshared.errors().toStdString();

    std::vector<std::unique_ptr<Client>> viewers(50);
    {
        std::atomic<bool> go{false};
        std::vector<std::thread> connecting;
        for (auto &viewer : viewers)
            connecting.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                viewer = std::make_unique<Client>(port);
            });
        go = true;
        for (std::thread &t : connecting)
            t.join();
    }
    for (const auto &viewer : viewers)
        ASSERT_TRUE(viewer->connected());
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("refused: 8 viewers watch already"), 42)) << recorder.errors().toStdString();

    const QByteArray bytes = QByteArray("\x81\x02\x03", 3).repeated(7000);
    device.write(bytes);
    other.write(bytes);
    int served = 0, closed = 0;
    for (const auto &viewer : viewers) {
        // A refused viewer finds its connection closed; a served one gets the bytes.
        QByteArray got;
        bool open = true;
        QElapsedTimer elapsed;
        elapsed.start();
        while (open && got.size() < bytes.size() && elapsed.elapsed() < kWaitMs)
            open = viewer->readSome(got, 1000);
        if (!open && got.isEmpty()) {
            ++closed;
            continue;
        }
        EXPECT_EQ(got, bytes);
        ++served;
    }
    EXPECT_EQ(served, 8);
    EXPECT_EQ(closed, 42);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 21000 bytes,"))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.errors().contains(QStringLiteral(", 8 viewers"))) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.stop(SIGTERM), 0) << recorder.errors().toStdString();
    EXPECT_EQ(ArchiveBytes(dir.file("road")), bytes);

    EXPECT_TRUE(unshared.errors().contains(QStringLiteral("laserrecord: cannot share on 127.0.0.1:%1: Address already in use; "
                                                          "recording without a share")
                                               .arg(taken.port())))
        << unshared.errors().toStdString();
    ASSERT_TRUE(unshared.waitFor(QStringLiteral(": 21000 bytes,"))) << unshared.errors().toStdString();
    EXPECT_FALSE(unshared.errors().contains(QStringLiteral("viewer"))) << "no share, no viewer count";
    EXPECT_EQ(unshared.stop(SIGTERM), 0) << unshared.errors().toStdString();
    EXPECT_EQ(ArchiveBytes(dir.file("alone")), bytes);
}
