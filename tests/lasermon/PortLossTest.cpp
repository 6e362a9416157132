// The scanner's device going away mid-stream, end to end over a pseudo terminal whose far side
// closes: every byte received before is decoded and recorded, a running recording is finished
// into a complete archive, the port shows closed exactly as after a normal disconnect, the loss
// is told once, and a new device under the same COM number can be connected.
#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "KVXDlg.h"
#include "StoreNodes.h"
#include "LaserNode.h"
#include "LaserPackets.h"
#include "LiveWindow.h"
#include "PtyWriter.h"
#include "SerialPort.h"
#include "ToolPictures.h"
#include "UnzipTool.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

namespace {

constexpr int kCom = 47;

std::vector<LaserNode> DecodeWhole(const QByteArray &bytes)
{
    std::vector<LaserNode> nodes(size_t(bytes.size()) / 2 + 1);
    const int n = TLaserDecode().Decode(nodes.data(), int(nodes.size()),
                                        reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), 30000);
    nodes.resize(size_t(n));
    return nodes;
}

bool Holds(const TfrmKVX &w, const std::vector<LaserNode> &expected)
{
    return w.nodes.count() == int(expected.size()) && StoreHoldsAt(w.nodes, 0, expected);
}

// What a person sees of the port's state: actions, buttons, pages, bars and the port panel.
QStringList PortView(const TfrmKVX &w)
{
    const QImage connectPicture = w.btnComConnect->icon().pixmap(32).toImage();
    return {
        QStringLiteral("connect=%1").arg(w.ConnectAction->isEnabled()),
        QStringLiteral("disconnect=%1").arg(w.DisconnectAction->isEnabled()),
        QStringLiteral("button=%1").arg(w.btnComConnect->toolTip()),
        QStringLiteral("closedPicture=%1")
            .arg(connectPicture == toolpictures::picture(toolpictures::PortClosed).pixmap(32).toImage()),
        QStringLiteral("pause=%1,%2").arg(w.btnPauseDisplay->isEnabled()).arg(w.btnPauseDisplay->text()),
        QStringLiteral("setPage=%1,%2").arg(w.btnSetPage->isEnabled()).arg(w.btnSetPage->toolTip()),
        QStringLiteral("page=%1").arg(w.nbMain->currentIndex()),
        QStringLiteral("bars=%1,%2").arg(!w.pnlBottom->isHidden()).arg(!w.pnlDisplayMessage->isHidden()),
        QStringLiteral("panel0=%1").arg(w.panelText(0)),
        QStringLiteral("showGraph=%1").arg(w.showGraph),
    };
}

// The notice of a lost port while it is up, empty otherwise. It is not modal: the keys and the
// menu keep working while it is shown.
QString LostNotice(const TfrmKVX &w)
{
    return w.portLostNotice && w.portLostNotice->isVisible() ? w.portLostNotice->text() : QString();
}

QAction &AutoReconnectItem(const TfrmKVX &w)
{
    return *w.pm1->findChild<QAction *>(QStringLiteral("mniAutoReconnect"));
}

// With "断开后自动重连" off: the window as it always was after a loss.
class PortLoss : public LiveWindowTest {
protected:
    PortLoss() : LiveWindowTest(kCom) { AutoReconnectItem(*window).setChecked(false); }

    // Connects again through the connect button, to a device now registered as the COM port.
    void reconnect(const PtyPair &device)
    {
        IniFile ini(settings());
        comports::registerDevice(kCom, device.devicePath(), ini);
        dialogs.modalAnswers.push_back(PickPort{kCom});
        window->btnComConnectClick();
    }
    // Waits until the window has handled the loss of its device.
    void loseDevice()
    {
        pty.closeMaster();
        ASSERT_TRUE(pumpUntil([&] { return window->port == nullptr; }));
    }
    // No further message box within a generous wait.
    void expectNoFurtherMessage(int told)
    {
        pumpUntil([&] { return int(dialogs.messages().size()) > told; }, 500);
        EXPECT_EQ(int(dialogs.messages().size()), told);
    }
};

} // namespace

TEST_F(PortLoss, BytesBeforeTheLossAreDecodedAndTheRecordingIsFinished)
{
    TfrmKVX &w = *window;
    dialogs.fileAnswers.push_back(dir.file("lost.Zip"));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);

    const QByteArray drained = PacketRun(2000);
    receive(drained);
    w.tmrComportTimer();
    // Still in the channel's ring when the device goes: no tick has taken these yet.
    const QByteArray pending = PacketRun(1500, 700);
    receive(pending);

    loseDevice();
    EXPECT_TRUE(Holds(w, DecodeWhole(drained + pending)));
    EXPECT_EQ(w.logWriter, nullptr) << "the recording stops with the port";
    EXPECT_TRUE(unziptool::Test(dir.file("lost.Zip")));
    EXPECT_EQ(unziptool::Entry(dir.file("lost.Zip"), "lost.000"), drained + pending);
    EXPECT_FALSE(QFileInfo::exists(dir.file("lost.000")));

    const QString told = LostNotice(w);
    EXPECT_FALSE(w.portLostNotice->isModal());
    EXPECT_TRUE(told.contains(QStringLiteral("COM%1已断开").arg(kCom))) << told.toStdString();
    EXPECT_TRUE(told.contains(dir.file("lost.Zip"))) << "says where the data are";
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w.panelText(4), QStringLiteral("已保存：lost.Zip")) << "the recording's panel names its archive as after its button";
    expectNoFurtherMessage(0);
}

TEST_F(PortLoss, PortShowsClosedAsAfterADisconnectAndConnectsAgain)
{
    TfrmKVX &w = *window;
    // A normal disconnect from the settings page, for comparison.
    w.btnSetPageClick();
    ASSERT_EQ(w.nbMain->currentIndex(), 1);
    ASSERT_EQ(pty.read(5), "#RS\r\n") << "entering the page reads the settings";
    w.btnComConnectClick();
    const QStringList afterDisconnect = PortView(w);
    ASSERT_EQ(w.port, nullptr);

    reconnect(pty);
    ASSERT_NE(w.port, nullptr);
    const QStringList whileOpen = PortView(w);
    w.btnSetPageClick();
    ASSERT_EQ(w.nbMain->currentIndex(), 1);
    ASSERT_EQ(pty.read(5), "#RS\r\n") << "entering the page reads the settings";
    const int shown = int(dialogs.shown.size());
    ASSERT_TRUE(dialogs.messages().isEmpty());

    loseDevice();
    EXPECT_EQ(PortView(w), afterDisconnect);
    EXPECT_EQ(int(dialogs.shown.size()), shown) << "told by a notice that is not modal";
    EXPECT_TRUE(LostNotice(w).contains(QStringLiteral("COM%1已断开").arg(kCom)));
    expectNoFurtherMessage(0);

    // The same COM number, now a new device: connecting works and bytes flow again.
    PtyPair replacement;
    reconnect(replacement);
    ASSERT_NE(w.port, nullptr);
    EXPECT_FALSE(w.port->DeviceLost());
    EXPECT_EQ(PortView(w), whileOpen);
    const QByteArray bytes = PacketRun(800, 300);
    {
        PtyWriter writer(replacement, bytes);
    }
    ASSERT_TRUE(pumpUntil([&] { return w.port->GetRxTotal() == bytes.size(); }));
    w.tmrComportTimer();
    EXPECT_TRUE(Holds(w, DecodeWhole(bytes)));
    EXPECT_EQ(int(dialogs.shown.size()), shown + 1) << "only the connect dialog was added";
    EXPECT_EQ(LostNotice(w), QString()) << "the notice goes once the port is open again";
}

TEST_F(PortLoss, DisconnectingBeforeTheLossIsHandledTellsNothing)
{
    // The user closes the port just as the device goes: the report is still queued, and the
    // shutdown's wait for the monitor delivers it in the middle of the close.
    TfrmKVX &w = *window;
    pty.closeMaster();
    for (int i = 0; i < 5000 && !w.port->DeviceLost(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events: the report stays queued
    ASSERT_TRUE(w.port->DeviceLost());
    w.btnComConnectClick();
    ASSERT_EQ(w.port, nullptr);
    const QStringList closed = PortView(w);
    expectNoFurtherMessage(0);
    EXPECT_EQ(PortView(w), closed);
}

namespace {

// Dialogs that run an action while the box "请先关闭串口！" is up, as a person reading it would
// let the event loop run.
class ActionDuringPortOpenBox : public ScriptedDialogs {
public:
    std::function<void()> action;
    MsgResult messageBox(const QString &text, const QString &caption, MsgIcon icon, MsgButtons buttons) override
    {
        if (text == QStringLiteral("请先关闭串口！") && action)
            std::exchange(action, nullptr)();
        return ScriptedDialogs::messageBox(text, caption, icon, buttons);
    }
};

} // namespace

TEST_F(PortLoss, DeviceLostWhileThePortOpenBoxIsUpLeavesConnectEnabled)
{
    TfrmKVX &w = *window;
    w.btnComConnectClick();
    const QStringList afterDisconnect = PortView(w);
    reconnect(pty);
    ASSERT_NE(w.port, nullptr);

    ActionDuringPortOpenBox boxes;
    boxes.action = [&] { loseDevice(); };
    w.ConnectActionExecute();
    ASSERT_EQ(w.port, nullptr);
    ASSERT_EQ(boxes.messages(), QStringList{QStringLiteral("请先关闭串口！")});
    EXPECT_TRUE(LostNotice(w).contains(QStringLiteral("已断开")));
    EXPECT_EQ(PortView(w), afterDisconnect) << "the port is closed: connecting must be offered";
}

namespace {

// With "断开后自动重连" on, as it is by default.
class PortLossReconnecting : public LiveWindowTest {
protected:
    PortLossReconnecting() : LiveWindowTest(kCom) {}

    // The device comes back under the same COM number, as an adapter plugged in again.
    void plugBack(const PtyPair &device)
    {
        IniFile ini(settings());
        comports::registerDevice(kCom, device.devicePath(), ini);
    }
};

} // namespace

TEST_F(PortLossReconnecting, TheRecordingGoesOnWithTheNextSegmentWhenTheDeviceIsBack)
{
    TfrmKVX &w = *window;
    ASSERT_TRUE(AutoReconnectItem(w).isCheckable());
    ASSERT_TRUE(AutoReconnectItem(w).isChecked()) << "on by default";
    const QStringList whileOpen = PortView(w);
    dialogs.fileAnswers.push_back(dir.file("road.Zip"));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);

    const QByteArray before = PacketRun(2000);
    receive(before);
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return w.port == nullptr; }));
    ASSERT_NE(w.logWriter, nullptr) << "the recording stays open";
    EXPECT_EQ(unziptool::Entry(dir.file("road.Zip"), "road.000"), before) << "the segment went into its archive";
    EXPECT_FALSE(QFileInfo::exists(dir.file("road.000")));
    EXPECT_TRUE(dialogs.messages().isEmpty()) << "no modal box: the keys keep working";
    EXPECT_TRUE(LostNotice(w).contains(QStringLiteral("COM%1已断开").arg(kCom)));
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM Closed"));

    PtyPair replacement;
    plugBack(replacement);
    ASSERT_TRUE(pumpUntil([&] { return w.port != nullptr; }, 30000)) << "the port opens again by itself";
    EXPECT_EQ(PortView(w), whileOpen) << "shown connected as after the connect button";
    EXPECT_EQ(w.panelText(0), QStringLiteral("COM%1,115200").arg(kCom));
    EXPECT_EQ(LostNotice(w), QString()) << "the notice closed itself when the port came back";
    EXPECT_TRUE(dialogs.messages().isEmpty()) << "no box";

    const QByteArray after = PacketRun(1500, 900);
    const int64_t rxBefore = w.port->GetRxTotal();
    {
        PtyWriter writer(replacement, after);
    }
    ASSERT_TRUE(pumpUntil([&] { return w.port->GetRxTotal() == rxBefore + after.size(); }));
    w.tmrComportTimer();
    EXPECT_TRUE(Holds(w, DecodeWhole(before + after))) << "the live view goes on";
    w.btnOpenSaveLogFileClick(); // stops the recording
    ASSERT_EQ(w.logWriter, nullptr);
    EXPECT_EQ(unziptool::List(dir.file("road.Zip")), QStringList({"road.000", "road.001"}));
    EXPECT_EQ(unziptool::Entry(dir.file("road.Zip"), "road.001"), after);
    ASSERT_EQ(dialogs.messages().size(), 1) << "only the stop's own box";
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("road.Zip")));
}

TEST_F(PortLossReconnecting, DisconnectingByHandStopsTheTrying)
{
    TfrmKVX &w = *window;
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return w.port == nullptr; }));
    ASSERT_TRUE(w.reconnectTimer->isActive());
    // The user takes over through the connect button and cancels the port dialog.
    dialogs.modalAnswers.push_back([](QDialog &) { return int(QDialog::Rejected); });
    w.btnComConnectClick();
    EXPECT_FALSE(w.reconnectTimer->isActive());

    PtyPair replacement;
    plugBack(replacement);
    pumpUntil([&] { return w.port != nullptr; }, 2500);
    EXPECT_EQ(w.port, nullptr) << "not opened behind the user's back";
}

TEST_F(PortLossReconnecting, TheMenuItemIsKeptInTheSettingsFile)
{
    AutoReconnectItem(*window).setChecked(false);
    window.reset();
    EXPECT_EQ(IniFile(settings()).readInteger(QStringLiteral("Main"), QStringLiteral("AutoReconnect"), -1), 0);
    dialogs.modalAnswers.push_back(PickPort{kCom});
    window = std::make_unique<TfrmKVX>(settings());
    EXPECT_FALSE(AutoReconnectItem(*window).isChecked());
    EXPECT_FALSE(window->autoReconnect);
}
