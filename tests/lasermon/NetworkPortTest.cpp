// lasermon on a network port: a COM name the settings file maps to tcp://127.0.0.1:PORT, served
// by ser2net in raw mode in front of the simulated scanner. The window connects, draws and
// records as over a device; the server going away is the device lost, and when it is back the
// port opens again by itself and the recording goes on in the same ring. The settings page's
// rate change there only sends its command, to a server that keeps what it receives.
#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "LiveWindow.h"
#include "NetSupport.h"
#include "RateChange.h"
#include "ScannerSimProcess.h"
#include "SerialPort.h"
#include "TcpLine.h"
#include "UnzipTool.h"

#include <QAction>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>

namespace {

constexpr int kFixtureCom = 53;
constexpr int kSimCom = 64;
constexpr int kNetworkCom = 70;

class NetworkPort : public LiveWindowTest {
protected:
    NetworkPort() : LiveWindowTest(kFixtureCom) {}
    void mapCom(int com, const QString &address)
    {
        IniFile ini(settings());
        comports::registerDevice(com, address, ini);
    }
};

// The longest time the event loop went without running a 20 ms timer, from the start on.
class LoopWatch {
public:
    LoopWatch()
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, sinceTick_.restart());
            ++ticks_;
        });
        sinceTick_.start();
        ticker_.start(20);
    }
    // After one more tick, so that a gap that is still going on counts too.
    qint64 longestGap()
    {
        const int ticks = ticks_;
        pumpUntil([&] { return ticks_ > ticks; }, 60000);
        return longest_;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    int ticks_ = 0;
};

} // namespace

TEST_F(NetworkPort, MappedComNameDrawsRecordsAndComesBackAfterTheServerRestarts)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick(); // free the fixture's port
    ASSERT_EQ(w.port, nullptr);
    const QString sent = dir.file("sent.bin");
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM), {"--settings", dir.file("sim.ini"), "--com", QString::number(kSimCom),
                                                        "--baud", "921600", "--seed", "6", "--bytes", "20000000", "--record", sent});
    const QString device = sim.waitReady(kSimCom);
    ASSERT_FALSE(device.isEmpty());
    netsupport::Ser2Net server(device, netsupport::FreePort(), 921600);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    {
        IniFile ini(settings());
        comports::registerDevice(kNetworkCom, server.address(), ini);
    }

    dialogs.modalAnswers.push_back(PickPort{kNetworkCom, QStringLiteral("921600")});
    w.btnComConnectClick();
    ASSERT_TRUE(pumpUntil([&] { return w.port != nullptr; }, 30000)) << dialogs.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM70,921600")) << "the COM name stays in every text";
    EXPECT_EQ(w.statusPanels[0]->toolTip(), QStringLiteral("COM70 是网络端口：波特率 921600 为设定值（由串口服务器决定，未经测量）"));
    dialogs.fileAnswers.push_back(dir.file("net.Zip"));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);
    w.tmrComport->start(); // the live loop at its own pace

    ASSERT_TRUE(pumpUntil([&] { return w.nodes.count() > 20000; }, 60000)) << "decoded and drawn: " << w.nodes.count();
    server.stop();
    ASSERT_TRUE(pumpUntil([&] { return w.port == nullptr; }, 60000));
    ASSERT_TRUE(w.portLostNotice && w.portLostNotice->isVisible());
    EXPECT_TRUE(w.portLostNotice->text().contains(QStringLiteral("串口COM70已断开"))) << w.portLostNotice->text().toStdString();
    ASSERT_NE(w.logWriter, nullptr) << "the recording waits for the port";

    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return w.port != nullptr; }, 60000)) << "opened again by itself";
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM70,921600"));
    const int64_t nodesBack = w.nodes.count();
    ASSERT_TRUE(pumpUntil([&] { return w.port && w.port->GetRxTotal() > 100000; }, 60000));
    EXPECT_GT(w.nodes.count(), nodesBack) << "drawing goes on";
    // The recording ends while the scanner still streams: ser2net answers a connection whose
    // device is gone with a text of its own.
    w.tmrComport->stop();
    w.tmrComportTimer();
    w.StopRecording();
    w.btnComConnectClick();
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(60000));

    // One entry per connection, each one unbroken run of what the simulator sent, the second
    // after the first; only what waited in the terminal when a connection opened is missing.
    const QStringList entries = unziptool::List(dir.file("net.Zip"));
    ASSERT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();
    const QByteArray all = dir.read("sent.bin");
    const QByteArray one = unziptool::Entry(dir.file("net.Zip"), entries[0]);
    const QByteArray two = unziptool::Entry(dir.file("net.Zip"), entries[1]);
    const qsizetype first = one.isEmpty() ? -1 : all.indexOf(one);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 65536);
    const qsizetype second = two.isEmpty() ? -1 : all.indexOf(two, first + one.size());
    EXPECT_GE(second, 0);
    EXPECT_GT(two.size(), 100000 - 65536);
}

// A network port that cannot be had is told as a device that cannot: the design's text, the
// port, its address, the reason and what to check; no port is left open.
TEST_F(NetworkPort, OpenFailuresSayWhyWithTheAddress)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick(); // free the fixture's port
    struct Case {
        int com;
        QString address;
        QString reason;
        QString hint;
    } const cases[] = {
        {71, QStringLiteral("tcp://127.0.0.1:1"), QStringLiteral("Connection refused"), QStringLiteral("连接被拒绝")},
        {72, QStringLiteral("tcp://no-such-host.invalid:4001"), QString(), QStringLiteral("找不到该主机")},
        {73, QStringLiteral("tcp://127.0.0.1"), QStringLiteral("Invalid argument"), QStringLiteral("tcp://主机:端口")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        {
            IniFile ini(settings());
            comports::registerDevice(c.com, c.address, ini);
        }
        const qsizetype before = dialogs.messages().size();
        dialogs.modalAnswers.push_back(PickPort{c.com});
        w.btnComConnectClick();
        ASSERT_TRUE(pumpUntil([&] { return dialogs.messages().size() > before; }, 30000));
        EXPECT_EQ(w.port, nullptr);
        const QString told = dialogs.messages().last();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Open Serial Port Failed!\n\n串口：COM%1\n设备：%2\n原因：").arg(c.com).arg(c.address)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(c.reason)) << told.toStdString();
        EXPECT_TRUE(told.contains(c.hint)) << told.toStdString();
        EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));
        EXPECT_TRUE(w.ConnectAction->isEnabled());
    }
}

// The rate change on a network port sends "#BR" and says what is left to do on the server; the
// connection stays as it was (no reopen, nothing asked at another rate), and the time axis keeps
// the rate given in the port dialog.
TEST_F(NetworkPort, ARateChangeSendsTheCommandAndLeavesTheServersRateToTheUser)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick(); // free the fixture's port
    netsupport::ListeningServer server;
    {
        IniFile ini(settings());
        comports::registerDevice(kNetworkCom, server.address(), ini);
    }
    dialogs.modalAnswers.push_back(PickPort{kNetworkCom});
    w.btnComConnectClick();
    ASSERT_TRUE(pumpUntil([&] { return w.port != nullptr; }, 30000)) << dialogs.messages().join(QLatin1Char('\n')).toStdString();
    const TSerialPort *const channel = w.port.get();
    w.btnSetPageClick();
    ASSERT_TRUE(server.waitFor("#RS\r\n", 30000));
    w.cbbBand->setCurrentIndex(w.cbbBand->findText(QStringLiteral("38400")));
    ASSERT_GE(w.cbbBand->currentIndex(), 0);

    const qsizetype before = dialogs.messages().size();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    w.btnBandClick();
    EXPECT_EQ(w.rateChange, nullptr) << "nothing is waited for";
    EXPECT_FALSE(w.rateChangeTimer->isActive());
    const QString said = QStringLiteral("已向扫描仪发送波特率 38400 的命令，未读回确认。COM70 是网络端口：请在串口服务器上把该串口的波特率改为 "
                                        "38400，再以 38400 重新打开 COM70。在此之前本程序仍按 115200 计算时间。");
    const QStringList told = dialogs.messages().mid(before);
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[0], QStringLiteral("将扫描仪的波特率改为 38400？\n\nCOM70 是网络端口，其波特率由串口服务器决定：本程序只发送命令，不改变连接，"
                                      "也不读回。扫描仪收到后立即使用新波特率，之后须在串口服务器上把该串口的波特率也改为 38400。"));
    EXPECT_EQ(told[1], said);
    const QStringList log = w.mmoLog->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.mid(log.size() - 2),
              (QStringList{QStringLiteral("波特率改为 38400：发送命令（网络端口，不重新连接，不读回）。"), said}));

    // Longer than a device's change takes to reopen, then a line of our own after it: what the
    // server received up to it is the command alone, over the first connection.
    pumpUntil([] { return false; }, 2 * RateChange::kLeaveMs);
    w.EditSendLaser->setText(QStringLiteral("#MARK"));
    w.btnSendLazserClick();
    ASSERT_TRUE(server.waitFor("#MARK\r\n", 30000)) << server.received().toStdString();
    EXPECT_EQ(server.received(), "#RS\r\n#BR 38400\r\n#MARK\r\n");
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(w.port.get(), channel);
    EXPECT_EQ(w.baudRate, 115200);
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM70,115200"));
    EXPECT_EQ(w.nbMain->currentIndex(), 1);
    EXPECT_TRUE(w.btnBand->isEnabled());
    EXPECT_EQ(w.lblSetSource->text(), QStringLiteral("以下数值已从扫描仪读取；波特率 38400 已发送，未经扫描仪确认。"));
    EXPECT_EQ(w.cbbBand->toolTip(), QStringLiteral("已发送，扫描仪未读回确认"));
}

// A host that does not answer costs the connect its whole wait, but the window goes on meanwhile:
// its timers run, the panel says it is connecting, the connect button stops it, and in the end
// the reason is told as for any port that does not open.
TEST_F(NetworkPort, AConnectToAHostThatDoesNotAnswerNeverStopsTheWindow)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick(); // free the fixture's port
    netsupport::SilentServer server;
    mapCom(75, server.address());

    dialogs.modalAnswers.push_back(PickPort{75});
    w.btnComConnectClick();
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM75 连接中…"));
    EXPECT_EQ(w.statusPanels[0]->toolTip(),
              QStringLiteral("正在连接 COM75（%1），最多等待 5 秒；再按工具栏的串口按钮可停止。").arg(server.address()));
    EXPECT_FALSE(w.ConnectAction->isEnabled());
    w.btnComConnectClick(); // stops it
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));
    EXPECT_TRUE(w.ConnectAction->isEnabled());

    LoopWatch loop;
    const qsizetype before = dialogs.messages().size();
    dialogs.modalAnswers.push_back(PickPort{75});
    QElapsedTimer connecting;
    connecting.start();
    w.btnComConnectClick();
    ASSERT_TRUE(pumpUntil([&] { return dialogs.messages().size() > before; }, 60000));
    EXPECT_GE(connecting.elapsed(), TcpLine::kConnectMs - 1000) << "the host did not answer";
    EXPECT_LT(loop.longestGap(), TcpLine::kConnectMs / 2) << "the window went on while connecting";
    const QString told = dialogs.messages().last();
    EXPECT_TRUE(told.startsWith(QStringLiteral("Open Serial Port Failed!\n\n串口：COM75\n设备：%1\n原因：").arg(server.address())))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Connection timed out"))) << told.toStdString();
    EXPECT_EQ(w.port, nullptr);
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));
    EXPECT_TRUE(w.ConnectAction->isEnabled());
}

// The same for the once-a-second reconnect after a loss: tries that each wait for a host that
// does not answer never hold the window up.
TEST_F(NetworkPort, ReconnectingToAHostThatDoesNotAnswerNeverStopsTheWindow)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick(); // free the fixture's port
    auto server = std::make_unique<netsupport::ListeningServer>();
    mapCom(kNetworkCom, server->address());
    dialogs.modalAnswers.push_back(PickPort{kNetworkCom});
    w.btnComConnectClick();
    ASSERT_TRUE(pumpUntil([&] { return w.port != nullptr; }, 30000)) << dialogs.messages().join(QLatin1Char('\n')).toStdString();

    netsupport::SilentServer silent;
    mapCom(kNetworkCom, silent.address()); // where the port is tried again
    LoopWatch loop;
    server.reset(); // closes the connection
    ASSERT_TRUE(pumpUntil([&] { return w.port == nullptr; }, 60000));
    ASSERT_TRUE(w.reconnectTimer->isActive());
    // Long enough for the first try to take its whole wait: the window is watched meanwhile.
    pumpUntil([] { return false; }, TcpLine::kConnectMs + 2000);
    EXPECT_TRUE(w.reconnectTimer->isActive()) << "still trying";
    EXPECT_LT(loop.longestGap(), TcpLine::kConnectMs / 2) << "the window went on while reconnecting";
    EXPECT_EQ(w.port, nullptr);
}
