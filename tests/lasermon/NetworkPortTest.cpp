// lasermon on a network port: a COM name the settings file maps to tcp://127.0.0.1:PORT, served
// by ser2net in raw mode in front of the simulated scanner. The window connects, draws and
// records as over a device; the server going away is the device lost, and when it is back the
// port opens again by itself and the recording goes on in the same ring.
#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "LiveWindow.h"
#include "NetSupport.h"
#include "ScannerSimProcess.h"
#include "SerialPort.h"
#include "UnzipTool.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int kFixtureCom = 53;
constexpr int kSimCom = 64;
constexpr int kNetworkCom = 70;

class NetworkPort : public LiveWindowTest {
protected:
    NetworkPort() : LiveWindowTest(kFixtureCom) {}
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
    ASSERT_NE(w.port, nullptr) << dialogs.messages().join(QLatin1Char('\n')).toStdString();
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
        dialogs.modalAnswers.push_back(PickPort{c.com});
        w.btnComConnectClick();
        EXPECT_EQ(w.port, nullptr);
        ASSERT_FALSE(dialogs.messages().isEmpty());
        const QString told = dialogs.messages().last();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Open Serial Port Failed!\n\n串口：COM%1\n设备：%2\n原因：").arg(c.com).arg(c.address)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(c.reason)) << told.toStdString();
        EXPECT_TRUE(told.contains(c.hint)) << told.toStdString();
        EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));
        EXPECT_TRUE(w.ConnectAction->isEnabled());
    }
}
