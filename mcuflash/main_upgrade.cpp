// TFrmMain: the one-key upgrade. Button20 checks the files and the port, runs the handshake at
// 9600 baud and restarts the state machine (UpgradeMachine); the steps below are what the machine
// asks of the window as the loader's answers come in.
#include "main.h"

#include "Comm.h"
#include "Dialogs.h"
#include "LoaderFrames.h"
#include "TerminalText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kHandshakeBaudIndex = 4; // 9600
constexpr int kPort0MaxBaudIndex = 5;  // 19200: the most the loader's port 0 runs

void message(const QString &text)
{
    Dialogs::current().messageBox(text, QApplication::applicationName(), MsgIcon::None);
}

// The file an edit names must exist; otherwise the message is shown and the focus goes to the
// button that picks the file.
bool fileChosen(const QLineEdit *edit, QPushButton *chooser, const QString &missing)
{
    if (QFileInfo(edit->text()).isFile())
        return true;
    message(missing);
    chooser->setFocus();
    return false;
}

} // namespace

void TFrmMain::Button18Click()
{
    if (const auto path = Dialogs::current().openFile(QString(), BinFileFilter(), QString()))
        Edit7->setText(*path);
}

void TFrmMain::Button19Click()
{
    if (const auto path = Dialogs::current().openFile(QString(), BinFileFilter(), QString()))
        Edit8->setText(*path);
}

void TFrmMain::Button20Click()
{
    StartUpgrade();
}

// A Flash file larger than the 16-bit address space is refused before anything is erased.
void TFrmMain::StartUpgrade()
{
    if (!fileChosen(Edit7, Button18, QStringLiteral("指定的写入Xdata文件不存在\r请重新选择bin文件！"))
        || !fileChosen(Edit8, Button19, QStringLiteral("指定的写入Flash文件不存在\r请重新选择bin文件！")))
        return;
    if (QFileInfo(Edit8->text()).size() > qint64(image::kMaxPackets) * loader::kPacketSize) {
        message(QStringLiteral("指定的Flash文件大于65536个字节\r请重新选择bin文件！"));
        Button19->setFocus();
        return;
    }
    if (!PortOpened())
        return;
    if (ComboBox2->currentIndex() != kHandshakeBaudIndex)
        SwitchPortBaud(kHandshakeBaudIndex, 0);
    StartHandshake();
}

void TFrmMain::StartHandshake()
{
    if (!PortOpened())
        return;
    StartSyncBytes();
    AddLog(QStringLiteral("PC :发出握手信号"));
    Upgrade.Restart();
}

void TFrmMain::StopSyncBytes()
{
    tmrSync->stop();
}

// The loader's port 0 runs at most 19200 baud: a higher rate is reset to "auto" with a warning.
void TFrmMain::SendSetBaud(int portNumber)
{
    if (!PortOpened())
        return;
    if (portNumber == 0 && ComboBox7->currentIndex() > kPort0MaxBaudIndex) {
        Dialogs::current().messageBox(
            QStringLiteral("波特率设定有误\r MCU的串口0支持小于等于19200的波特率\rMCU的波特率将被设置为默认值"),
            QStringLiteral("注意！"), MsgIcon::Warning);
        ComboBox7->setCurrentIndex(0);
    }
    SendCommand(loader::SetBaudFrame(uint8_t(ComboBox7->currentIndex())), QStringLiteral("PC :设置MCU波特率 "));
}

void TFrmMain::FollowLoaderBaud(int baudIndex, int closedMs)
{
    SwitchPortBaud(baudIndex, closedMs);
}

// The port closes, stays closed for closedMs, and opens again at the rate of the baud list's
// item baudIndex, which the list then shows (it is enabled only for the change).
void TFrmMain::SwitchPortBaud(int baudIndex, int closedMs)
{
    Comm1->StopComm();
    Pause(closedMs);
    ComboBox2->setEnabled(true);
    ComboBox2->setCurrentIndex(baudIndex);
    Comm1->BaudRate = loader::BaudRateOfIndex(baudIndex).value_or(Comm1->BaudRate);
    Comm1->StartComm();
    ComboBox2->setEnabled(false);
}

// The waits of the baud change block the window, as the loader needs them.
void TFrmMain::Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void TFrmMain::SendTestBaud()
{
    if (PortOpened())
        SendCommand(loader::TestBaudFrame(), QStringLiteral("PC :测试波特率"));
}

void TFrmMain::WriteXdataImage()
{
    if (fileChosen(Edit7, Button18, QStringLiteral("指定的Xdata文件不存在\r请重新选择要发送的数据文件！")))
        StartImageTransfer(loader::Area::Xdata, Edit7->text(), QStringLiteral("PC :write xdata!"));
}

void TFrmMain::SendEraseFlash()
{
    SendCommand(loader::EraseMemFrame(loader::EraseTarget::Flash), QStringLiteral("PC:擦除Flash. "));
}

void TFrmMain::WriteFlashImage()
{
    if (PortOpened() && fileChosen(Edit8, Button19, QStringLiteral("指定的文件不存在\r请重新选择要发送的数据文件！")))
        StartImageTransfer(loader::Area::Flash, Edit8->text(), QStringLiteral("PC:write flash!"));
}

void TFrmMain::SendErasePage(int page)
{
    if (PortOpened())
        SendCommand(loader::ErasePageFrame(page), QStringLiteral("擦除PAGE ") + QString::number(page + 1));
}

void TFrmMain::SendVerifyCrystal()
{
    if (PortOpened())
        SendCommand(loader::VerifyCrystalFrame(), QStringLiteral("晶振校验.."));
}

void TFrmMain::SendEndUpgrade()
{
    if (PortOpened())
        SendCommand(loader::EndUpgradeFrame(), QStringLiteral("PC :等待升级结束.."));
}

bool TFrmMain::CrystalCheck() const
{
    return CheckBox5->isChecked();
}
