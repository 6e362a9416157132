// TFrmMain: the one-key upgrade. Button20 checks the files, reads both images and checks the
// port, runs the handshake at 9600 baud and restarts the state machine (UpgradeMachine); the
// steps below are what the machine asks of the window as the loader's answers come in. A run
// ends with its verdict in the log and in a message box.
#include "main.h"

#include "AnswerTimeout.h"
#include "Comm.h"
#include "Dialogs.h"
#include "HexText.h"
#include "LoaderFrames.h"
#include "TerminalText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kHandshakeBaudIndex = 4; // 9600
constexpr int kPort0MaxBaudIndex = 5;  // 19200: the most the loader's port 0 runs
const QString kUpgradeCaption = QStringLiteral("一键升级");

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

// F2 works from anywhere, even from another program: it asks before the FLASH is erased.
void TFrmMain::F2HotKey()
{
    StartUpgrade(true);
}

// Both images are read and checked before the loader is touched; a file that cannot be used
// stops the run here with a message naming the file and the reason.
void TFrmMain::StartUpgrade(bool confirm)
{
    if (!fileChosen(Edit7, Button18, QStringLiteral("指定的写入Xdata文件不存在\r请重新选择bin文件！"))
        || !fileChosen(Edit8, Button19, QStringLiteral("指定的写入Flash文件不存在\r请重新选择bin文件！")))
        return;
    auto xdata = LoadUpgradeImage(loader::Area::Xdata, Edit7, Button18);
    if (!xdata)
        return;
    auto flash = LoadUpgradeImage(loader::Area::Flash, Edit8, Button19);
    if (!flash || !PortOpened())
        return;
    if (confirm
        && Dialogs::current().messageBox(QStringLiteral("一键升级将擦除MCU的Flash并写入新的固件。\r确定要开始吗？"),
                                         kUpgradeCaption, MsgIcon::Question, MsgButtons::YesNo)
               != MsgResult::Yes)
        return;
    ResetLinkState(); // a run that was going on is restarted from the handshake
    if (ComboBox2->currentIndex() != kHandshakeBaudIndex && !SwitchPortBaud(kHandshakeBaudIndex, 0))
        return;
    xdataImage_ = std::move(xdata);
    flashImage_ = std::move(flash);
    StartHandshake();
}

std::optional<image::UpgradeImage> TFrmMain::LoadUpgradeImage(loader::Area area, QLineEdit *edit, QPushButton *chooser)
{
    image::UpgradeImage loaded = image::ReadUpgradeImage(area, edit->text());
    if (loaded.problem.isEmpty())
        return loaded;
    const QString kind = area == loader::Area::Xdata ? QStringLiteral("Xdata") : QStringLiteral("Flash");
    message(QStringLiteral("指定的") + kind + QStringLiteral("文件不能用于升级：\r") + edit->text() + QLatin1Char('\r')
            + loaded.problem + QStringLiteral("\r请重新选择bin文件！"));
    chooser->setFocus();
    return std::nullopt;
}

void TFrmMain::StartHandshake()
{
    if (!PortOpened())
        return;
    StartSyncBytes();
    AddLog(QStringLiteral("PC :发出握手信号"));
    Upgrade.Restart();
    ShowProgress(QStringLiteral("握手"), 0, 0);
    awaited_ = QStringLiteral("握手");
    tmrAnswer->start(loader::kHandshakeTimeoutMs);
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
    ShowProgress(Upgrade.StepName(), 0, 0);
    SendCommand(loader::SetBaudFrame(uint8_t(ComboBox7->currentIndex())), QStringLiteral("PC :设置MCU波特率 "));
}

void TFrmMain::FollowLoaderBaud(int baudIndex, int closedMs)
{
    SwitchPortBaud(baudIndex, closedMs);
}

// The waits of the baud change block the window, as the loader needs them.
void TFrmMain::Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void TFrmMain::SendTestBaud()
{
    if (!PortOpened())
        return;
    ShowProgress(QStringLiteral("测试波特率"), 0, 0);
    SendCommand(loader::TestBaudFrame(), QStringLiteral("PC :测试波特率"));
}

void TFrmMain::WriteXdataImage()
{
    if (xdataImage_)
        StartImage(*xdataImage_, QStringLiteral("PC :write xdata!"));
}

void TFrmMain::SendEraseFlash()
{
    ShowProgress(QStringLiteral("擦除Flash"), 0, 0);
    SendCommand(loader::EraseMemFrame(loader::EraseTarget::Flash), QStringLiteral("PC:擦除Flash. "));
}

void TFrmMain::WriteFlashImage()
{
    if (PortOpened() && flashImage_)
        StartImage(*flashImage_, QStringLiteral("PC:write flash!"));
}

// An image read at the start of the run goes out from its first packet.
void TFrmMain::StartImage(const image::UpgradeImage &loaded, const QString &logText)
{
    AddLog(QStringLiteral("file size: ") + QString::number(loaded.fileSize) + QStringLiteral("bytes"));
    AddLog(logText);
    Transfer.Load(*loaded.image);
    Link.Writing = true;
    SendPacket(0);
}

void TFrmMain::SendErasePage(int page)
{
    if (PortOpened())
        SendCommand(loader::ErasePageFrame(page), QStringLiteral("擦除PAGE ") + QString::number(page + 1));
}

void TFrmMain::SendVerifyCrystal()
{
    if (!PortOpened())
        return;
    ShowProgress(QStringLiteral("晶振校验"), 0, 0);
    SendCommand(loader::VerifyCrystalFrame(), QStringLiteral("晶振校验.."));
}

void TFrmMain::SendEndUpgrade()
{
    if (!PortOpened())
        return;
    ShowProgress(QStringLiteral("升级结束"), 0, 0);
    SendCommand(loader::EndUpgradeFrame(), QStringLiteral("PC :等待升级结束.."));
}

void TFrmMain::SendEnableRead()
{
    if (!PortOpened())
        return;
    ShowProgress(QStringLiteral("校验Flash"), 0, Transfer.PacketCount);
    SendCommand(loader::EnableReadFrame(Codes.ReadEnableCode), QStringLiteral("使能读MCU数据"));
}

// One packet of the FLASH image read back; only the progress bar follows it, the log stays short.
void TFrmMain::SendReadBack(int packet)
{
    if (!PortOpened())
        return;
    Link.FrameSent = true;
    const QByteArray frame =
        loader::ReadMemFrame(loader::Area::Flash, uint16_t(packet * loader::kPacketSize), uint8_t(loader::kPacketSize));
    SendFrame(frame);
    ExpectAnswer(frame, QStringLiteral("读回第") + QString::number(packet) + QStringLiteral("包"));
    ShowSent(BytesToHex(frame));
    ShowProgress(QStringLiteral("校验Flash"), packet, Transfer.PacketCount);
}

bool TFrmMain::CrystalCheck() const
{
    return CheckBox5->isChecked();
}

bool TFrmMain::VerifyAfterWrite() const
{
    return cbVerify->isChecked();
}

// A failed run leaves nothing behind that could go on by itself; a successful one keeps the
// flags as they were (every chunk still reaches the handler, which ignores it).
void TFrmMain::UpgradeEnded(bool success, const QString &verdict)
{
    tmrAnswer->stop();
    if (!success)
        ResetLinkState();
    pbProgress->setFormat(success ? QStringLiteral("升级成功") : QStringLiteral("升级失败"));
    Dialogs::current().messageBox(verdict, kUpgradeCaption, success ? MsgIcon::Information : MsgIcon::Warning);
}
