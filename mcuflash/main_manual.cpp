// TFrmMain: the manual loader commands. Each needs an open port, sends one frame and logs it;
// the answers come back through HandleResponse.
#include "main.h"

#include "AnswerTimeout.h"
#include "Dialogs.h"
#include "LoaderFrames.h"
#include "NumberEntry.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace {

const QString kAddressPrefix = QStringLiteral("函数地址应为\"0x\"开头的十六机制");
const QString kAddressRange = QStringLiteral("函数地址的范围为：0x0000 ~ 0xffff");

} // namespace

// An address as typed: "0x" and at most four digits. Otherwise the message box says what is
// wrong and the focus goes to the edit. (The write address's prefix message ends in a blank.)
bool TFrmMain::AddressAccepted(QLineEdit *edit)
{
    const AddressEntry entry = CheckAddressEntry(edit->text());
    if (entry == AddressEntry::Ok)
        return true;
    const QString prefix = edit == Edit1 ? kAddressPrefix + QLatin1Char(' ') : kAddressPrefix;
    // Any answer other than Ok or WrongPrefix gets the range message.
    Dialogs::current().messageBox(entry == AddressEntry::WrongPrefix ? prefix : kAddressRange,
                                  QApplication::applicationName(), MsgIcon::None);
    // The focus goes back to the edit so that the user can correct the address before clicking
    // again.
    edit->setFocus();
    return false;
}

void TFrmMain::Button11Click()
{
    if (!PortOpened())
        return;
    // The sync bytes are started before the log line and the timer, so the wait begins once they
    // are on their way.
    StartSyncBytes();
    AddLog(QStringLiteral("握手。。。"));
    // The handshake does not go through SendCommand, so the awaited answer is named here and the
    // answer timer is started by hand.
    awaited_ = QStringLiteral("握手");
    tmrAnswer->start(loader::kHandshakeTimeoutMs);
}

void TFrmMain::BtnSetMcuBaudRateClick()
{
    if (PortOpened())
        SendCommand(loader::SetBaudFrame(uint8_t(cbSetMCUBaudRate->currentIndex())), QStringLiteral("设置MCU波特率 "));
}

void TFrmMain::Button10Click()
{
    if (!PortOpened())
        return;
    // BaudTesting is set before the frame goes out, so it is already in place when the answer is
    // handled.
    Manual.BaudTesting = true;
    SendCommand(loader::TestBaudFrame(), QStringLiteral("测试波特率"));
}

void TFrmMain::BtnUnlockClick()
{
    if (PortOpened())
        SendCommand(loader::UnlockFrame(Codes.UnlockCode), QStringLiteral("解锁 "));
}

void TFrmMain::BtnErCodeClick()
{
    if (PortOpened())
        SendCommand(loader::EraseMemFrame(loader::EraseTarget(cbCodeSelect->currentIndex())), QStringLiteral("擦除 "));
}

void TFrmMain::Button15Click()
{
    if (!PortOpened())
        return;
    const int page = ComboBox6->currentIndex();
    // The frame takes the zero-based index while the log counts pages from 1, so index 0 is logged
    // as page 1.
    SendCommand(loader::ErasePageFrame(page), QStringLiteral("擦除PAGE ") + QString::number(page + 1));
}

void TFrmMain::BtnEnableReadClick()
{
    if (PortOpened())
        SendCommand(loader::EnableReadFrame(Codes.ReadEnableCode), QStringLiteral("使能读MCU数据"));
}

void TFrmMain::BtnXdataFuncClick()
{
    // The text is parsed only after it has passed the check, so ParseHexAddress sees "0x" and at
    // most four digits.
    if (!PortOpened() || !AddressAccepted(Edit6))
        return;
    const uint16_t address = ParseHexAddress(Edit6->text());
    SendCommand(loader::CallXdataFrame(address), QStringLiteral("调用Xdata里的函数 "));
}

void TFrmMain::Button13Click()
{
    if (!PortOpened())
        return;
    // Both lists' indexes go into the frame as codes, and their shown texts go only into the log.
    SendCommand(loader::SetSizesFrame(ComboBox4->currentIndex(), ComboBox5->currentIndex()),
                QStringLiteral("Set Flash to be ") + ComboBox4->currentText() + QStringLiteral(",RAM to be ")
                    + ComboBox5->currentText());
}

void TFrmMain::Button16Click()
{
    if (PortOpened())
        SendCommand(loader::VerifyCrystalFrame(), QStringLiteral("晶振校验.."));
}

void TFrmMain::Button14Click()
{
    if (PortOpened())
        SendCommand(loader::EndUpgradeFrame(), QStringLiteral("升级结束.."));
}
