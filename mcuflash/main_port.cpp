// TFrmMain: the port list, the baud list, and opening and closing the port.
#include "main.h"

#include "Comm.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "LoaderFrames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {
const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");
} // namespace

QStringList TFrmMain::AvailablePorts() const
{
    const QStringList system = systemPorts_();
    QStringList configured = ReadConfiguredPorts(IniFile(settingsPath_));
    if (!givenPort_.isEmpty())
        configured.append(ListedPortName(givenPort_, system));
    return MergePortLists(system, configured);
}

void TFrmMain::ListSerialPorts(QComboBox *list) const
{
    list->clear();
    list->addItems(AvailablePorts());
}

// Devices came or went: when the ports differ from those listed, the list is refilled. The port
// chosen stays chosen while it is still there; otherwise the first entry becomes the port to open
// next. An open port stays open and keeps its name, listed, until it is closed.
void TFrmMain::WMDeviceChange()
{
    QStringList listed;
    for (int i = 0; i < ComboBox1->count(); ++i)
        listed.append(ComboBox1->itemText(i));
    const bool open = Comm1->IsOpen();
    const QString chosen = open ? Comm1->CommName : ComboBox1->currentText();
    QStringList ports = AvailablePorts();
    if (open && !ports.contains(chosen))
        ports.append(chosen);
    if (ports == listed)
        return;
    ComboBox1->clear();
    ComboBox1->addItems(ports);
    ComboBox1->setCurrentIndex(std::max(0, ComboBox1->findText(chosen)));
    Comm1->CommName = open ? chosen : ComboBox1->currentText();
}

void TFrmMain::ComboBox1Change()
{
    Comm1->CommName = ComboBox1->currentText();
}

void TFrmMain::ComboBox2Change()
{
    bool isNumber = false;
    const int rate = ComboBox2->currentText().toInt(&isNumber);
    if (isNumber)
        Comm1->BaudRate = rate;
}

// Only digits and backspace reach the baud list.
bool TFrmMain::ComboBox2KeyPress(QEvent *event)
{
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty() || key->key() == Qt::Key_Backspace)
        return false;
    return !(text.size() == 1 && text[0].isDigit());
}

void TFrmMain::btnSwitchClick()
{
    if (btnSwitch->text() == kCloseCaption) {
        if (!QueuedMayBeDropped(QStringLiteral("关闭串口")))
            return;
        Upgrade.PortClosed();
        if (const qsizetype dropped = Comm1->StopComm()) {
            Dropped(dropped);
            AddLog(QStringLiteral("关闭串口：%1字节未发送").arg(dropped));
        }
        ShowPortState(false);
        ShowSending();
    } else {
        bool isNumber = false;
        ComboBox2->currentText().toInt(&isNumber);
        if (!isNumber) {
            Dialogs::current().messageBox(QStringLiteral("波特率设定有误\r 请重新输入"), QStringLiteral("警告"),
                                          MsgIcon::Warning);
            ComboBox2->setFocus();
            return;
        }
        Comm1->StartComm();
        RxText.Clear(); // nothing of an earlier opening belongs to this one
        ShowPortState(true);
    }
    if (cbAutoSend->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

// The open port's device went away (an adapter pulled out): the component has closed the port.
// The window shows it closed, as 关闭串口 does, and tells the user once: by the verdict of what
// was running on the loader (which says the device went away), or else by its own box. Opening
// works again; nothing of the stopped run goes on after it.
void TFrmMain::Comm1Lost()
{
    if (btnSwitch->text() != kCloseCaption)
        return;
    ShowPortState(false);
    Timer1->stop();
    queuedBlocks_.clear();
    ShowSending();
    const QString gone = QStringLiteral("串口 %1 已断开（设备已移除或连接已中断），串口已关闭。").arg(Comm1->CommName);
    const bool upgrading = Upgrade.Running();
    Upgrade.DeviceLost();
    if (upgrading || AbortRun(QStringLiteral("设备已断开"))) {
        ResetLinkState();
        return;
    }
    Dialogs::current().messageBox(gone, QStringLiteral("警告"), MsgIcon::Warning);
}

// The port closes, stays closed for closedMs, and opens again at the rate of the baud list's
// item baudIndex, which the list then shows (it is enabled only for the change). When it does not
// open again the window shows the port closed, whatever ran stops with its lines, and the
// component's error is shown; the user can open the port again by hand.
bool TFrmMain::SwitchPortBaud(int baudIndex, int closedMs)
{
    Dropped(Comm1->StopComm());
    if (closedMs > 0)
        QThread::msleep(ulong(closedMs)); // the loader changes its rate meanwhile
    ComboBox2->setEnabled(true);
    ComboBox2->setCurrentIndex(baudIndex);
    Comm1->BaudRate = loader::BaudRateOfIndex(baudIndex).value_or(Comm1->BaudRate);
    try {
        Comm1->StartComm();
    } catch (const CommOpenError &error) {
        ShowPortState(false);
        Timer1->stop();
        const QString reason = QString::fromLocal8Bit(error.what());
        if (Upgrade.Running()) { // the run fails on its own, naming the step
            AddLog(QStringLiteral("串口重新打开失败：") + reason);
            return false;
        }
        if (AbortRun(QStringLiteral("串口重新打开失败：") + reason))
            return false;
        AddLog(QStringLiteral("串口重新打开失败：") + reason);
        Dialogs::current().messageBox(reason, QStringLiteral("错误"), MsgIcon::Error);
        return false;
    }
    ComboBox2->setEnabled(false);
    return true;
}

void TFrmMain::ShowPortState(bool open)
{
    btnSwitch->setText(open ? kCloseCaption : kOpenCaption);
    ComboBox1->setEnabled(!open);
    ComboBox2->setEnabled(!open);
    btnSend->setEnabled(open);
    ImageOff->setVisible(!open);
    ImageOn->setVisible(open);
}

bool TFrmMain::PortOpened()
{
    if (btnSwitch->text() != kOpenCaption)
        return true;
    Dialogs::current().messageBox(QStringLiteral("请先打开串口！"), QApplication::applicationName(), MsgIcon::None);
    btnSwitch->setFocus();
    return false;
}
