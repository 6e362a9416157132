// TFrmMain: the one-key upgrade's face. Button20 and F2 check the files, read both images, check
// the port and ask the user, naming the images and the port; the run itself is the UpgradeRun
// (loader library), which the window serves as its line (port writes and rate changes) and
// shows: its log lines, its frames, its progress, its question and its verdict. The window keeps
// nothing of its own about a run.
#include "main.h"

#include "Comm.h"
#include "CommWorker.h"
#include "PortOpenFailure.h"
#include "Dialogs.h"
#include "HexText.h"
#include "TerminalText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <utility>

namespace {

const QString kUpgradeCaption = QStringLiteral("一键升级");
// The key of the notice that a run is going on.
const QString kGoingOnNotice = QStringLiteral("upgrade going on");
// The key of the question whether to close the window during a run.
const QString kCloseQuestion = QStringLiteral("close during upgrade");

// A refusal of the user's input, with the icon of a warning.
void refuse(const QString &text)
{
    Dialogs::current().messageBox(text, QApplication::applicationName(), MsgIcon::Warning);
}

// The file an edit names must be a file; otherwise the message is shown (a folder is named as
// such) and the focus goes to the button that picks the file.
bool fileChosen(const QLineEdit *edit, QPushButton *chooser, const QString &missing)
{
    const QFileInfo file(edit->text());
    if (file.isFile())
        return true;
    if (file.isDir())
        refuse(QStringLiteral("指定的文件是一个文件夹，不是文件：\r") + edit->text() + QStringLiteral("\r请重新选择bin文件！"));
    else
        refuse(missing);
    chooser->setFocus();
    return false;
}

} // namespace

void TFrmMain::ConnectUpgrade()
{
    connect(&Upgrade, &UpgradeRun::LogLine, this, &TFrmMain::AddLog);
    connect(&Upgrade, &UpgradeRun::Sent, this, &TFrmMain::UpgradeSent);
    connect(&Upgrade, &UpgradeRun::ProgressChanged, this, [this](const UpgradeProgress &progress) {
        ShowProgress(Upgrade.StepText(), progress.done, progress.total);
        Dialogs::current().updateNotice(kGoingOnNotice, UpgradeGoingOnText());
    });
    connect(&Upgrade, &UpgradeRun::Question, this, &TFrmMain::UpgradeQuestionAsked);
    connect(&Upgrade, &UpgradeRun::Finished, this, &TFrmMain::UpgradeEnded);
}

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

// F2 works from anywhere, even from another program and in manual mode, which it leaves for the
// one-key mode.
void TFrmMain::F2HotKey()
{
    StartUpgrade();
}

// Both images are read and checked before the loader is touched; a file that cannot be used
// stops here with a message naming the file and the reason. The user confirms, told the images,
// the port and any doubt about an image's size. A run going on is not disturbed.
void TFrmMain::StartUpgrade()
{
    if (Upgrade.Running()) {
        ShowUpgradeGoingOn();
        return;
    }
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    pbProgress->setFormat(QString());
    if (!fileChosen(Edit7, Button18, QStringLiteral("指定的写入Xdata文件不存在\r请重新选择bin文件！"))
        || !fileChosen(Edit8, Button19, QStringLiteral("指定的写入Flash文件不存在\r请重新选择bin文件！")))
        return;
    UpgradeSettings settings;
    auto xdata = LoadUpgradeImage(loader::Area::Xdata, Edit7, Button18);
    if (!xdata)
        return;
    auto flash = LoadUpgradeImage(loader::Area::Flash, Edit8, Button19);
    if (!flash || !PortOpened())
        return;
    settings.xdata = std::move(*xdata);
    settings.flash = std::move(*flash);
    if (!UpgradeConfirmed(settings))
        return;
    ResetLinkState(); // nothing of a manual command goes on beside the run
    if (!CheckBox1->isChecked()) {
        CheckBox1->setChecked(true);
        CheckBox1Click();
    }
    settings.baudIndex = ComboBox7->currentIndex();
    settings.verify = cbVerify->isChecked();
    settings.crystal = CheckBox5->isChecked();
    settings.readEnableCode = Codes.ReadEnableCode;
    Upgrade.Start(settings);
}

bool TFrmMain::UpgradeConfirmed(const UpgradeSettings &settings)
{
    QString doubts;
    for (const auto &[area, loaded] : {std::pair{loader::Area::Xdata, &settings.xdata}, {loader::Area::Flash, &settings.flash}}) {
        const QString doubt = image::SizeDoubt(area, *loaded);
        if (!doubt.isEmpty())
            doubts += doubt + QLatin1Char('\r');
    }
    const QString text = QStringLiteral("一键升级将擦除MCU的Flash并写入新的固件：\rXdata文件：") + Edit7->text()
                         + QStringLiteral("\rFlash文件：") + Edit8->text() + QStringLiteral("\r串口：") + Comm1->CommName
                         + QLatin1Char('\r') + doubts + QStringLiteral("确定要开始吗？");
    return Dialogs::current().messageBox(text, kUpgradeCaption, doubts.isEmpty() ? MsgIcon::Question : MsgIcon::Warning,
                                         MsgButtons::YesNo)
           == MsgResult::Yes;
}

// A notice, not a modal box: the stop button it names stays usable. It follows the run's step,
// and the run's end closes it before the verdict shows, so it never stands under the verdict as
// if the run went on.
void TFrmMain::ShowUpgradeGoingOn()
{
    Dialogs::current().showNotice(kGoingOnNotice, UpgradeGoingOnText(), kUpgradeCaption, MsgIcon::Information);
}

QString TFrmMain::UpgradeGoingOnText() const
{
    return QStringLiteral("一键升级正在进行中（") + Upgrade.StepText()
           + QStringLiteral("），不能开始新的升级，也不能切换到手动模式。请等待它结束，或按“停止”。");
}

std::optional<image::UpgradeImage> TFrmMain::LoadUpgradeImage(loader::Area area, QLineEdit *edit, QPushButton *chooser)
{
    image::UpgradeImage loaded = image::ReadUpgradeImage(area, edit->text());
    if (loaded.problem.isEmpty())
        return loaded;
    const QString kind = area == loader::Area::Xdata ? QStringLiteral("Xdata") : QStringLiteral("Flash");
    refuse(QStringLiteral("指定的") + kind + QStringLiteral("文件不能用于升级：\r") + edit->text() + QLatin1Char('\r')
           + loaded.problem + QStringLiteral("\r请重新选择bin文件！"));
    chooser->setFocus();
    return std::nullopt;
}

// The run's line: the port's writes (image packets are not counted as sent by hand), its rate,
// and closing and opening it again at another rate.
bool TFrmMain::Write(const QByteArray &bytes, Outgoing kind)
{
    if (kind == Outgoing::Packet)
        return WritePacket(bytes);
    return SendFrame(bytes);
}

int TFrmMain::BaudRate() const
{
    return Comm1->BaudRate;
}

void TFrmMain::Pause(int ms)
{
    QThread::msleep(ulong(ms));
}

// The next image packet goes out from the port's thread on its good answer; it is queued as the
// run's packets are (not counted as sent by hand) when the port tells it went.
bool TFrmMain::Arm(const QByteArray &frame, bool (*answered)(const QByteArray &chunk))
{
    return Comm1->Arm(frame, answered);
}

bool TFrmMain::Disarm()
{
    return Comm1->Disarm();
}

QStringList TFrmMain::OtherOpeners() const
{
    return portopen::DeviceOpeners(CommWorker::DeviceOf(Comm1->CommName));
}

bool TFrmMain::Reopen(int baudRate, int closedMs)
{
    const int index = ComboBox2->findText(QString::number(baudRate));
    return index >= 0 && SwitchPortBaud(index, closedMs);
}

// A frame of the run waits for its answer: that answer stands on a line of its own.
void TFrmMain::UpgradeSent(const QByteArray &bytes, Outgoing kind)
{
    if (kind != Outgoing::Sync)
        Link.FrameSent = true;
    ShowSent(BytesToHex(bytes));
}

// Other programs on the port: the user decides. The loader's port 0 (or a port not reported)
// runs at most 19200 baud: the rate asked for goes back to "auto".
void TFrmMain::UpgradeQuestionAsked(const UpgradeQuestion &question)
{
    if (question.topic == UpgradeQuestion::Topic::PortShared) {
        Upgrade.Answer(Dialogs::current().messageBox(question.Text(), question.Caption(), MsgIcon::Warning, MsgButtons::YesNo)
                       == MsgResult::Yes);
        return;
    }
    Dialogs::current().messageBox(question.Text(), question.Caption(), MsgIcon::Warning);
    ComboBox7->setCurrentIndex(0);
    Upgrade.Answer(true);
}

// The verdict, in the progress bar and a box; the image written stays for a manual comparison.
// A notice that the run is going on is over now. While the user is asked whether to close the
// window, the box waits until that question is answered.
void TFrmMain::UpgradeEnded(const UpgradeVerdict &verdict)
{
    Dialogs::current().closeNotice(kGoingOnNotice);
    ResetLinkState();
    Transfer = Upgrade.Transfer();
    const QString outcome = verdict.Succeeded() ? QStringLiteral("升级成功") : QStringLiteral("升级失败");
    pbProgress->setFormat(outcome);
    if (askingToClose_) {
        Dialogs::current().updateNotice(kCloseQuestion, QStringLiteral("一键升级已结束（") + outcome
                                                            + QStringLiteral("），结果在此框关闭后显示。\r确定要关闭吗？"));
        heldVerdict_ = verdict;
        return;
    }
    ShowVerdict(verdict);
}

void TFrmMain::ShowVerdict(const UpgradeVerdict &verdict)
{
    Dialogs::current().messageBox(verdict.Text() + QLatin1Char('\n') + ElapsedLine(verdict.elapsedMs), kUpgradeCaption,
                                  verdict.Succeeded() ? MsgIcon::Information : MsgIcon::Warning);
}

// Closing during a run asks first; on yes the run stops and its verdict is shown before the
// window goes. A run that ends while the question is open turns the question into one about
// closing only, shows its own verdict once the question is answered, and the answer still
// decides whether the window closes.
void TFrmMain::closeEvent(QCloseEvent *event)
{
    if (Upgrade.Running()) {
        askingToClose_ = true;
        const MsgResult answer = Dialogs::current().keyedMessageBox(
            kCloseQuestion, QStringLiteral("一键升级正在进行中（") + Upgrade.StepText()
                + QStringLiteral("）。\r现在关闭将中断升级，MCU可能无法启动。\r确定要停止升级并关闭吗？"),
            kUpgradeCaption, MsgIcon::Warning, MsgButtons::YesNo);
        askingToClose_ = false;
        if (const std::optional<UpgradeVerdict> ended = std::exchange(heldVerdict_, std::nullopt))
            ShowVerdict(*ended);
        if (answer != MsgResult::Yes) {
            event->ignore();
            return;
        }
        Upgrade.Stop(QStringLiteral("窗口被关闭"));
    } else if (!QueuedMayBeDropped(QStringLiteral("关闭窗口"))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
