// Connecting and the live acquisition loop over a pseudo terminal: the window opens the slave
// side as COM40, the test plays the scanner on the master side and runs the timer's ticks
// itself.
#include "ComPorts.h"
#include "EventLoop.h"
#include "GraphImage.h"
#include "IniFile.h"
#include "KVXDlg.h"
#include "StoreNodes.h"
#include "LiveWindow.h"
#include "LaserGraph.h"
#include "LaserPackets.h"
#include "PtyPair.h"
#include "PtyWriter.h"
#include "ScannerSimProcess.h"
#include "ScriptedDialogs.h"
#include "SerialDevice.h"
#include "SerialPort.h"
#include "SetPortDlg.h"
#include "TempDir.h"
#include "Tick.h"
#include "TimeFit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <gtest/gtest.h>

// Starts the channel's received-byte count where a long recording session has taken it.
class SerialPortTestAccess {
public:
    static void SetRxTotal(TSerialPort &port, int64_t total) { port.m_nRxTotal.store(total); }
};

namespace {

constexpr int kCom = 40;

// The nodes a run of live chunks gives: each chunk decoded on its own, as the loop does.
std::vector<LaserNode> decodeInChunks(const QByteArray &bytes, int chunk = 10000)
{
    std::vector<LaserNode> nodes(size_t(bytes.size()));
    int count = 0;
    TLaserDecode decoder;
    for (int at = 0; at < bytes.size(); at += chunk) {
        const int n = std::min(chunk, int(bytes.size()) - at);
        count += decoder.Decode(nodes.data() + count, int(nodes.size()) - count,
                                reinterpret_cast<const uint8_t *>(bytes.constData()) + at, n, 30000);
    }
    nodes.resize(size_t(count));
    return nodes;
}


// The received-byte count of status panel 5 (the rate after it depends on the clock).
QString ByteCount(const TfrmKVX &w)
{
    return w.panelText(5).section(QLatin1Char(','), 0, 0);
}

class Acquisition : public LiveWindowTest {
protected:
    Acquisition() : LiveWindowTest(kCom)
    {
        window->timeZoomByUser = true; // the view keeps the width set here
        window->viewWidth = 1000;
    }
};

} // namespace

TEST_F(Acquisition, ConnectAtStartThenDisconnectAndReconnect)
{
    TfrmKVX &w = *window;
    ASSERT_NE(w.port, nullptr);
    EXPECT_EQ(w.panelText(0), "COM40,115200");
    EXPECT_TRUE(w.showGraph);
    EXPECT_TRUE(w.btnPauseDisplay->isEnabled());
    EXPECT_EQ(w.btnComConnect->toolTip(), QStringLiteral("关闭串口"));
    EXPECT_TRUE(w.DisconnectAction->isEnabled());
    EXPECT_FALSE(w.ConnectAction->isEnabled());

    w.ConnectActionExecute();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("请先关闭串口！")});
    EXPECT_NE(w.port, nullptr);

    w.btnComConnectClick();
    EXPECT_EQ(w.port, nullptr);
    EXPECT_EQ(w.panelText(0), "COM Closed");
    EXPECT_FALSE(w.showGraph);
    EXPECT_FALSE(w.btnPauseDisplay->isEnabled());
    EXPECT_EQ(w.btnComConnect->toolTip(), QStringLiteral("打开串口"));
    EXPECT_TRUE(w.ConnectAction->isEnabled());
    EXPECT_TRUE(SerialDevice().open(pty.devicePath().toStdString())) << "the device is free again";

    // The next connect presets the port and rate of the last successful one.
    int presetPort = 0, presetBaud = 0;
    dialogs.modalAnswers.push_back(PickPort{kCom, QStringLiteral("921600"), &presetPort, &presetBaud});
    w.btnComConnectClick();
    EXPECT_EQ(presetPort, kCom);
    EXPECT_EQ(presetBaud, 115200);
    EXPECT_EQ(w.panelText(0), "COM40,921600");
    EXPECT_EQ(w.baudRate, 921600);
}

TEST_F(Acquisition, ConnectFailuresLeaveNoPort)
{
    window->btnComConnectClick(); // disconnect
    PtyPair other;
    IniFile ini(settings());
    comports::registerDevice(41, other.devicePath(), ini);
    SerialDevice holder;
    ASSERT_TRUE(holder.open(other.devicePath().toStdString()));

    dialogs.modalAnswers.push_back(PickPort{41});
    window->btnComConnectClick();
    EXPECT_EQ(window->port, nullptr);
    // The design's text first; below it the port, its device and the system's reason.
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Open Serial Port Failed!\n\n串口：COM41\n设备：%1\n原因：%2\n串口正被其他程序使用，请先关闭该程序。")
                  .arg(other.devicePath(), QString::fromLocal8Bit(SerialDevice::errorText(EBUSY))));
    EXPECT_EQ(window->panelText(0), "COM Closed");
    EXPECT_TRUE(window->ConnectAction->isEnabled());

    // A port that no device stands for says how to name one.
    dialogs.modalAnswers.push_back(PickPort{60});
    window->btnComConnectClick();
    EXPECT_EQ(window->port, nullptr);
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Open Serial Port Failed!\n\nCOM60 没有对应的设备，请在设置文件的 [Ports] 一节中指定，例如 "
                             "COM60=/dev/ttyUSB0。"));
    const int shown = int(dialogs.messages().size());

    window->btnComConnectClick(); // dialog cancelled: nothing shown, no port
    EXPECT_EQ(window->port, nullptr);
    EXPECT_EQ(dialogs.messages().size(), shown);
}

TEST_F(Acquisition, DisconnectOnTheSettingsPageReturnsToTheGraph)
{
    window->show();
    window->nbMain->setCurrentIndex(1);
    window->pnlDisplayMessage->setVisible(false);
    window->pnlBottom->setVisible(false);
    window->btnComConnectClick();
    EXPECT_EQ(window->nbMain->currentIndex(), 0);
    EXPECT_TRUE(window->pnlDisplayMessage->isVisible());
    EXPECT_TRUE(window->pnlBottom->isVisible());
    EXPECT_EQ(window->btnSetPage->toolTip(), QStringLiteral("进入设置界面"));
}

TEST_F(Acquisition, OneTickDrainsTheBacklogInChunksOfTenThousand)
{
    const QByteArray bytes = PacketRun(8333).append('\x11'); // 25000 bytes, distances 100..8432
    receive(bytes);
    window->sumCount = 0; // the readout follows each node
    const int draws = window->graph->drawCount();
    window->tmrComportTimer();
    EXPECT_EQ(window->graph->drawCount(), draws + 1) << "fewer than 20000 nodes: drawn once, at the end";
    const std::vector<LaserNode> expected = decodeInChunks(bytes);
    ASSERT_EQ(window->nodes.count(), int(expected.size()));
    EXPECT_TRUE(StoreHoldsAt(window->nodes, 0, expected));
    EXPECT_EQ(window->panelText(5), "25000,—k/s ") << "no rate measured yet";
    EXPECT_EQ(window->panelText(7), "3");
    EXPECT_EQ(window->panelText(2), QStringLiteral("%1/%2").arg(window->nodes.count() - 1000).arg(window->nodes.count()));
    EXPECT_EQ(window->LabelGraphData->text(), QStringLiteral(" 距离：8432cm 速率 :—K/S              "));
    uint8_t rest[1];
    EXPECT_EQ(window->port->ReadBytes(rest, 1), 0) << "nothing left in the ring";
}

TEST_F(Acquisition, ABacklogIsDrawnOncePer20000NodesAndOnceAtTheEnd)
{
    // A full chunk of 10000 bytes: 3333 packets and a stray end byte, so it gives 3333 nodes
    // and the next chunk starts with a whole packet.
    const QByteArray chunk = PacketRun(3333).append('\x80');
    struct Case {
        int chunks; // full ones
        int tail;   // packets after them
        int nodes;
        int draws;
    } cases[] = {
        {0, 1, 1, 1},             // drawn at the end
        {6, 0, 19998, 1},         // fewer than 20000: once, at the end
        {7, 0, 23331, 1},         // 20000 reached by the last chunk: nothing left for the end
        {7, 1, 23332, 2},         // and a node after it is drawn at the end
        {14, 0, 46662, 2},        // twice 20000 reached, each time after the seventh chunk
        {14, 1, 46663, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nodes << " nodes");
        window->btnResetBaseClick();
        receive(chunk.repeated(c.chunks) + PacketRun(c.tail));
        const int draws = window->graph->drawCount();
        window->tmrComportTimer();
        ASSERT_EQ(window->nodes.count(), c.nodes);
        EXPECT_EQ(window->graph->drawCount(), draws + c.draws);
    }
}

TEST_F(Acquisition, ReadoutShowsTheAverageOfTheTicksNodesAndTheEnergyInFormat5)
{
    // sumCount 2: one result every third node, zero distances not counted; a distance node's
    // energy is its kind, 7. Each tick brings three nodes, so each starts a fresh average.
    QByteArray bytes;
    for (const int cm : {100, 0, 200}) {
        const Bytes packet = Packet3(0, cm);
        bytes.append(reinterpret_cast<const char *>(packet.data()), qsizetype(packet.size()));
    }
    struct Case {
        uint8_t format;
        const char *readout;
    } cases[] = {
        {3, " 距离： 150cm 速率 :—K/S              "},
        {5, " 距离：150cm 能量 7 速率 :—K/S              "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.format));
        window->sumCount = 2;
        window->dataFormat = c.format;
        receive(bytes);
        window->tmrComportTimer();
        EXPECT_EQ(window->LabelGraphData->text(), QString::fromUtf8(c.readout));
    }
}

TEST_F(Acquisition, FullNodeArrayKeepsTheNewerHalf)
{
    TfrmKVX &w = *window;
    for (int i = 0; i < w.nodes.capacity(); ++i)
        w.nodes.Set(i, LaserNode{0, 0, 7, i, 0, 0, 0});
    const QByteArray bytes = PacketRun(1000, 20000);
    receive(bytes);
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 500000 + 1000);
    EXPECT_EQ(w.nodes[0].dist, 500000);
    EXPECT_EQ(w.nodes[499999].dist, 999999);
    EXPECT_EQ(w.nodes[500000].dist, 20000);
    EXPECT_EQ(w.nodes[500999].dist, 20999);
}

// A store of odd capacity (a loaded file's, kept for live data) drops one node more than it
// keeps: the newest node stays, and the live node numbers count every dropped one.
TEST_F(Acquisition, FullOddStoreKeepsItsNewestNode)
{
    TfrmKVX &w = *window;
    ASSERT_TRUE(w.nodes.Allocate(1001));
    for (int i = 0; i < 1001; ++i)
        w.nodes.Set(i, LaserNode{0, 0, 7, i, 0, 0, 0});
    const int64_t base = w.nodes.first();
    receive(PacketRun(10, 20000));
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 500 + 10);
    EXPECT_EQ(w.nodes[0].dist, 501);
    EXPECT_EQ(w.nodes[499].dist, 1000);
    EXPECT_EQ(w.nodes[500].dist, 20000);
    EXPECT_EQ(w.nodes.first(), base + 501);
}

TEST_F(Acquisition, TicksAfterAFailedLoadAllocationCountBytesAndTouchNoArray)
{
    // What a load leaves when the array for a large file cannot be allocated: no array at all.
    // A tick must not move or decode into it (memmove on null pointers is undefined, and the
    // sanitizer build aborts on it); the next load gets an array of its own and the live loop
    // decodes into it again.
    TfrmKVX &w = *window;
    w.nodes.Release();
    receive(PacketRun(100));
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 0);
    EXPECT_EQ(w.panelText(5), "300,—k/s ");

    w.LoadDataFile(dir.write("small.000", PacketRun(50)));
    ASSERT_TRUE(w.nodes.allocated());
    ASSERT_EQ(w.nodes.count(), 50);
    w.btnPauseDisplayClick(); // the load paused the live view
    ASSERT_TRUE(w.showGraph);
    w.btnResetBaseClick();
    receive(PacketRun(10));
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 10);
}

TEST_F(Acquisition, TheFirstLiveDataFitTheDistanceScale)
{
    TfrmKVX &w = *window;
    ASSERT_TRUE(w.fitOnFirstData);
    const int plotHeight = w.graph->plotHeight();
    receive(PacketRun(300, 900, 0)); // a road at 9 m
    w.tmrComportTimer();
    EXPECT_FLOAT_EQ(w.graph->distScale(0), float(plotHeight * 0.85 / 900));
    EXPECT_FALSE(w.fitOnFirstData);

    // Later data leave the scale to the user.
    w.btnZoomUpDis1Click();
    const float chosen = w.graph->distScale(0);
    receive(PacketRun(300, 400, 0));
    w.tmrComportTimer();
    EXPECT_EQ(w.graph->distScale(0), chosen);
}

TEST_F(Acquisition, TheFirstLiveDataFitTheTimeSpanUnlessTheUserChoseAZoom)
{
    TfrmKVX &w = *window;
    w.timeZoomByUser = false; // as in a new settings file (the fixture keeps the older tests' zoom)
    receive(PacketRun(300, 900, 0));
    w.tmrComportTimer();
    // 115200 baud carries 3840 nodes a second: one screen spans about ten seconds.
    const int width = w.graph->plotWidth();
    EXPECT_EQ(w.graph->timeZoom(), timefit::ZoomFor(3840, width, 10, -6, 10, 0));
    const double seconds = w.viewWidth / 3840.0;
    EXPECT_GE(seconds, 10 / 1.5);
    EXPECT_LE(seconds, 10 * 1.5);
    EXPECT_EQ(w.viewWidth, w.graph->GetViewNodes());
    EXPECT_EQ(w.panelText(1), QStringLiteral("%1,0").arg(w.graph->timeZoom()));
    EXPECT_TRUE(w.graph->readsSeconds()) << "the live axis reads seconds from the first data";
    EXPECT_EQ(w.graph->TimeLabel(0), QStringLiteral("0.00s  "));

    // The user's own zoom stays, through a reconnect and in the settings file.
    w.ButtonTimeZoomUpClick();
    const int chosen = w.graph->timeZoom();
    w.ReconnectAt(w.baudRate);
    receive(PacketRun(300, 900, 0));
    w.tmrComportTimer();
    EXPECT_EQ(w.graph->timeZoom(), chosen);
    w.SaveSettings();
    IniFile ini(settings());
    EXPECT_EQ(ini.readInteger(QStringLiteral("View"), QStringLiteral("TimeZoom"), 99), chosen);
    EXPECT_EQ(ini.readInteger(QStringLiteral("View"), QStringLiteral("TimeZoomByUser"), 0), 1);
}

TEST_F(Acquisition, LiveDataNeverJoinALoadedFile)
{
    TfrmKVX &w = *window;
    receive(PacketRun(100, 700, 0));
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 100);

    dir.write("run.000", PacketRun(50, 3000, 1));
    dialogs.fileAnswers.push_back(dir.file("run.000"));
    w.btnOpenFileClick();
    ASSERT_EQ(w.nodes.count(), 50);
    ASSERT_FALSE(w.showGraph);
    receive(PacketRun(20, 800, 0)); // arrives while the file is shown: recorded only
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 50);
    EXPECT_EQ(w.LabelGraphData->text(), QStringLiteral(" 历史数据：50 个点（鼠标指向曲线显示该点距离）"));

    // Resuming drops the file; what arrives from then on is all the array holds.
    w.btnPauseDisplayClick();
    EXPECT_EQ(w.nodes.count(), 0);
    EXPECT_EQ(w.panelText(4), QStringLiteral("No File Opened!"));
    receive(PacketRun(30, 1200, 0));
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(w.nodes[i].dist, 1200) << i;
}

TEST_F(Acquisition, PausedTicksCountBytesButDecodeNothing)
{
    TfrmKVX &w = *window;
    receive(PacketRun(100));
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 100);

    w.btnPauseDisplayClick();
    receive(PacketRun(200));
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 100);
    EXPECT_EQ(w.panelText(5), "900,—k/s ");

    // Clearing: the node array empties and the byte count restarts at the next tick.
    w.btnPauseDisplayClick();
    w.btnResetBaseClick();
    EXPECT_EQ(w.nodes.count(), 0);
    w.tmrComportTimer();
    EXPECT_EQ(ByteCount(w), "0");
    receive(PacketRun(10));
    w.tmrComportTimer();
    EXPECT_EQ(ByteCount(w), "30");
    EXPECT_EQ(w.nodes.count(), 10);
    EXPECT_EQ(w.panelText(2), "0/10");

    // Without a port the tick does nothing; the closed port took the rate out of panel 5 (the
    // count received stays), the format panel keeps its text.
    w.btnComConnectClick();
    w.tmrComportTimer();
    EXPECT_EQ(w.panelText(5), "30,—k/s ");
    EXPECT_EQ(w.panelText(7), "3");
}

TEST_F(Acquisition, ByteCountAndNodeCountBothRunOnAcrossAReconnectAndBothClear)
{
    TfrmKVX &w = *window;
    receive(PacketRun(10));
    w.tmrComportTimer();
    EXPECT_EQ(ByteCount(w), "30");
    EXPECT_EQ(w.nodes.count(), 10);
    // A new channel for the same line, as after an unplug and replug or a rate change.
    ASSERT_TRUE(w.ReconnectAt(w.baudRate));
    receive(PacketRun(10));
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 20);
    EXPECT_EQ(ByteCount(w), "60") << "the bytes of the channel before are still counted";
    w.btnResetBaseClick();
    receive(PacketRun(10));
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 10);
    EXPECT_EQ(ByteCount(w), "30");
}

TEST_F(Acquisition, ByteCountGoesOnPastTwoToTheThirtyOneAndTwoToTheThirtyTwo)
{
    struct Case {
        int64_t start;
        bool clearFirst;
        const char *panel;
    } cases[] = {
        {(int64_t(1) << 31) - 10, false, "2147483668"},
        {(int64_t(1) << 31) - 10, true, "30"},
        {(int64_t(1) << 32) - 10, false, "4294967316"},
        {(int64_t(1) << 32) - 10, true, "30"},
    };
    TfrmKVX &w = *window;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        w.rxBase = 0;
        SerialPortTestAccess::SetRxTotal(*w.port, c.start);
        if (c.clearFirst)
            w.btnResetBaseClick();
        receive(PacketRun(10));
        w.tmrComportTimer();
        EXPECT_EQ(w.port->GetRxTotal(), c.start + 30);
        EXPECT_EQ(ByteCount(w), c.panel);
    }
}

TEST_F(Acquisition, ReadoutAndRatesTellOnlyWhatIsTrueNow)
{
    ManualTick clock(10000);
    TfrmKVX &w = *window;
    w.ReconnectAt(w.baudRate); // opens the port again at 10000 on this clock
    ASSERT_TRUE(w.port);
    const auto tickAfter = [&](uint32_t ms) {
        clock.advance(ms);
        w.tmrComportTimer();
    };
    const auto readout = [&] { return w.LabelGraphData->text(); };

    // Data at once: the distance shows, the rate is not known yet rather than 0.
    receive(PacketRun(3000, 500, 0));
    tickAfter(150);
    EXPECT_TRUE(readout().contains(QStringLiteral("距离： 500cm"))) << readout().toStdString();
    EXPECT_TRUE(readout().contains(QStringLiteral("速率 :—K/S"))) << readout().toStdString();
    EXPECT_EQ(w.panelText(5), QStringLiteral("9000,—k/s "));
    tickAfter(150);
    // The first rate within half a second of data: 3000 nodes and 9000 bytes over 450 ms.
    tickAfter(150);
    EXPECT_FLOAT_EQ(w.rates.nodesPerMs(), 3000.0f / 450.0f);
    EXPECT_FLOAT_EQ(w.rates.bytesPerMs(), 9000.0f / 450.0f);
    EXPECT_TRUE(readout().contains(QString::asprintf("速率 :%0.2fK/S", double(3000.0f / 450.0f)))) << readout().toStdString();
    EXPECT_EQ(w.panelText(5), QString::asprintf("9000,%0.2fk/s ", double(9000.0f / 450.0f)));

    // A second without data: the readout says so and both rates are 0.
    for (int i = 0; i < 4; ++i)
        tickAfter(150);
    EXPECT_NE(w.rates.nodesPerMs(), 0.0f) << "still within the second after the last data";
    tickAfter(150);
    EXPECT_EQ(w.rates.nodesPerMs(), 0.0f);
    EXPECT_EQ(w.rates.bytesPerMs(), 0.0f);
    EXPECT_FALSE(readout().contains(QStringLiteral("500cm"))) << readout().toStdString();
    EXPECT_TRUE(readout().contains(QStringLiteral("—"))) << readout().toStdString();
    EXPECT_EQ(w.panelText(5), QStringLiteral("9000,0.00k/s "));

    // Data again: measured from the last empty look, not from the silence.
    tickAfter(3000);
    receive(PacketRun(1500, 700, 0));
    tickAfter(150);
    EXPECT_TRUE(readout().contains(QStringLiteral("距离： 700cm 速率 :—K/S"))) << readout().toStdString();
    tickAfter(150);
    tickAfter(150);
    EXPECT_FLOAT_EQ(w.rates.nodesPerMs(), 1500.0f / 450.0f);

    // A closed port clears the readout and the rate of panel 5.
    w.btnComConnectClick();
    ASSERT_FALSE(w.port);
    EXPECT_EQ(readout().trimmed(), QString());
    EXPECT_EQ(w.panelText(5), QStringLiteral("13500,—k/s "));
    EXPECT_EQ(w.rates.nodesPerMs(), 0.0f);

    // A port without traffic: no rate of the earlier one, and after a second it says so; the
    // count received runs on, as the node count does.
    dialogs.modalAnswers.push_back(PickPort{kCom});
    w.btnComConnectClick();
    ASSERT_TRUE(w.port);
    for (int i = 0; i < 7; ++i)
        tickAfter(150);
    EXPECT_TRUE(readout().contains(QStringLiteral("—"))) << readout().toStdString();
    EXPECT_TRUE(readout().contains(QStringLiteral("0.00K/S"))) << readout().toStdString();
    EXPECT_EQ(w.panelText(5), QStringLiteral("13500,0.00k/s "));
}

// A scanner that fills 95 % of a 38,400 baud line: 182 packets in 150 ms. 1.5 s of it, then 11 s
// without decoding (paused, or the settings page) while the data go on, then 0.45 s again. The
// axis counts the 11 s, a mark shows the gap, a paused view's labels never move, and the rate
// right after is the stream's own.
TEST_F(Acquisition, TimeAxisCountsStretchesNotDecodedAsGaps)
{
    struct Case {
        const char *what;
        void (*leave)(TfrmKVX &);
        void (*back)(TfrmKVX &);
    } cases[] = {
        {"pause", [](TfrmKVX &w) { w.btnPauseDisplayClick(); }, [](TfrmKVX &w) { w.btnPauseDisplayClick(); }},
        {"settings page", [](TfrmKVX &w) { w.nbMain->setCurrentIndex(1); }, [](TfrmKVX &w) { w.LeaveSetPage(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ManualTick clock(20000);
        TfrmKVX &w = *window;
        w.ReconnectAt(38400); // the port opens again on this clock
        ASSERT_TRUE(w.port);
        w.btnResetBaseClick();
        const auto tickWith = [&](int packets, uint32_t ms) {
            if (packets > 0)
                receive(PacketRun(packets, 800, 0));
            clock.advance(ms);
            w.tmrComportTimer();
        };
        for (int i = 0; i < 10; ++i)
            tickWith(182, 150);
        ASSERT_EQ(w.nodes.count(), 1820);
        const int before = w.nodes.count();
        const QString labelBefore = w.graph->TimeLabel(1000);

        c.leave(w);
        for (int i = 0; i < 22; ++i)
            tickWith(i % 4 == 0 ? 1456 : 0, 500); // 11 s, the data in bursts
        if (!w.showGraph) {
            w.ViewLineBack(); // a key press redraws the paused view
            EXPECT_EQ(w.graph->TimeLabel(1000), labelBefore) << "a paused view's labels stay";
        }
        c.back(w);
        for (int i = 0; i < 3; ++i) // the first rate after it is measured over 450 ms
            tickWith(182, 150);
        ASSERT_EQ(w.nodes.count(), 1820 + 3 * 182);

        // Node 1000 at 1000 x 0.78125 ms; the first node after the gap 1.5 s + 11 s from the start.
        w.RedrawLive();
        EXPECT_EQ(w.graph->TimeLabel(1000), labelBefore);
        const double first = w.liveTime.SecondsAt(before).value_or(-1);
        EXPECT_NEAR(first, 12.5, 0.2) << w.graph->TimeLabel(before).toStdString();
        EXPECT_EQ(w.graph->TimeLabel(before), QString::asprintf("%0.2fs  ", first));
        const auto gaps = w.liveTime.times().GapsIn(0, w.nodes.count());
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].node, before);
        EXPECT_NEAR(gaps[0].gapMs, 11000, 200);

        // The mark, dashed from the top of the plot at the gap's column.
        const int column = w.graph->GetPlotLeft() + (before - w.viewStart) * (1 << -std::min(0, w.graph->timeZoom())) /
                                                        (1 << std::max(0, w.graph->timeZoom()));
        const QImage &screen = w.Image2->canvas();
        EXPECT_EQ(screen.pixel(column, w.graph->stripTop(0) + 2), TLaserGraph::kGapColour);
        EXPECT_NE(screen.pixel(column + 5, w.graph->stripTop(0) + 2), TLaserGraph::kGapColour);

        // The rate after the gap is the stream's: 182 nodes in 150 ms.
        EXPECT_NEAR(w.rates.nodesPerMs(), 182.0f / 150.0f, 0.02f);
    }
}

// The live times are those of the channel's arrivals, not of the ticks that read them: a tick
// 400 ms late (a busy window) reads at once what came meanwhile, and shows it where it came,
// without a gap.
TEST_F(Acquisition, ALateTickMovesNoTimes)
{
    ManualTick clock(20000);
    TfrmKVX &w = *window;
    w.ReconnectAt(38400);
    ASSERT_TRUE(w.port);
    w.btnResetBaseClick();
    // What a full 38,400 baud line brings in 150 ms, arriving at its end.
    const auto arrive = [&](uint32_t afterMs) {
        clock.advance(afterMs);
        receive(PacketRun(192, 800, 0));
    };
    for (int i = 0; i < 10; ++i) {
        arrive(150);
        w.tmrComportTimer();
    }
    const int before = w.nodes.count();
    arrive(150);
    arrive(150);
    arrive(150);
    clock.advance(100); // the tick, 400 ms late
    w.tmrComportTimer();
    arrive(50);
    w.tmrComportTimer();
    ASSERT_EQ(w.nodes.count(), 14 * 192);

    EXPECT_TRUE(w.liveTime.times().GapsIn(0, w.nodes.count()).empty());
    const double last = w.liveTime.SecondsAt(before - 1).value_or(-1);
    EXPECT_NEAR(w.liveTime.SecondsAt(before).value_or(-1) - last, 0.00078125, 1e-6) << "where its bytes came";
    EXPECT_NEAR(w.liveTime.SecondsAt(w.nodes.count() - 1).value_or(-1) - last, 4 * 0.15, 1e-6);
}

TEST_F(Acquisition, SimulatedScannerStreamDecodesAsSent)
{
    // The simulator streams to the window's port; every byte that reached the ring is decoded
    // in the loop's chunks, and equals the same stretch of what the simulator says it sent.
    window->btnComConnectClick(); // free COM40's number for the simulator
    const QString record = dir.file("sent.bin");
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                          {"--settings", settings(), "--com", "42", "--seed", "5", "--unthrottled", "--bytes",
                           "300000", "--record", record});
    ASSERT_FALSE(sim.waitReady(42).isEmpty());
    dialogs.modalAnswers.push_back(PickPort{42});
    window->btnComConnectClick();
    ASSERT_NE(window->port, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sim.process().state() == QProcess::NotRunning; }, 30000));
    const QByteArray sent = dir.read("sent.bin");
    ASSERT_EQ(sent.size(), 300000);
    // The simulator hangs up when done: the window takes what the ring holds in one tick,
    // which shows the received count, and closes the port.
    ASSERT_TRUE(pumpUntil([&] { return window->port == nullptr; }, 30000));
    const int received = window->panelText(5).section(QLatin1Char(','), 0, 0).toInt();
    // Bytes the terminal held before the port opened are purged when the monitor starts, and
    // the last bytes may still be in the terminal when the simulator hangs up, lost with it.
    // The purge is not atomic on a pseudo terminal either: bytes the terminal was passing on
    // while it ran may survive ahead of a gap, so the ring's head can hold a few older bytes.
    // Past the first chunks the ring holds exactly one stretch of the sent stream, chunk for
    // chunk; where it starts is found from the last chunk the tick decoded.
    constexpr int kSettled = 10 * 10000;
    const int slack = int(sent.size()) - received;
    ASSERT_GE(slack, 0);
    ASSERT_GT(received, kSettled);
    const int lastChunk = received - (received - 1) / 10000 * 10000;
    const auto tailIs = [&](const std::vector<LaserNode> &tail) {
        return window->nodes.count() >= int(tail.size()) && StoreHoldsAt(window->nodes, window->nodes.count() - int(tail.size()), tail);
    };
    int purged = -1;
    for (int head = slack; head >= 0 && purged < 0; --head) {
        std::vector<LaserNode> last = decodeInChunks(sent.mid(head + received - lastChunk, lastChunk));
        last.erase(last.begin(), last.end() - std::min<std::ptrdiff_t>(std::ptrdiff_t(last.size()), 100));
        if (!last.empty() && tailIs(last) && tailIs(decodeInChunks(sent.mid(head + kSettled, received - kSettled))))
            purged = head;
    }
    ASSERT_GE(purged, 0) << "the nodes are one stretch of the sent bytes, decoded chunk by chunk";
    EXPECT_LT(purged, 65536) << "only what the terminal buffered before the port opened";
    EXPECT_GT(decodeInChunks(sent.mid(purged + kSettled, received - kSettled)).size(), 50000u);
}
