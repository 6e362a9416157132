// Connecting to and disconnecting from the scanner's serial port; a network port opened without
// waiting for its name lookup and connect.
#include "KVXDlg.h"

#include "ComPorts.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "PortMessages.h"
#include "RecordingWriter.h"
#include "SerialPort.h"
#include "SetPortDlg.h"
#include "Tick.h"
#include "ToolPictures.h"

#include <QAction>
#include <QFile>
#include <QTimer>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <new>

namespace {

// Input only: the window reads the channel on its timer and handles no comm event notice, so
// asking for one (CTS) would only wake it after every burst the channel reads.
constexpr uint32_t kEventMask = 0x0001; // EV_RXCHAR
constexpr int kSendBufferSize = 65536;
constexpr int kOpeningPollMs = 50;

void tell(const QString &text, const QString &caption)
{
    Dialogs::current().messageBox(text, caption, MsgIcon::Warning);
}

} // namespace

void TfrmKVX::ConnectActionExecute()
{
    if (port) {
        tell(QStringLiteral("请先关闭串口！"), windowTitle());
        ConnectAction->setEnabled(!port); // the device may have gone while the box was up
        return;
    }
    StopReconnecting(); // the user takes over: a lost port is no longer waited for
    TSetPortForm dialog(settingsPath_, this);
    dialog.selPort = portNumber;
    dialog.selBaud = baudRate;
    dialog.Label1->setVisible(true);
    dialog.ComboBox2->setVisible(true);
    if (Dialogs::current().execModal(dialog) != QDialog::Accepted)
        return;

    if (!OpenSerial(dialog.selPort, dialog.selBaud))
        return;
    if (port)
        ResetSetPage(); // nothing of an earlier scanner stays on the settings page
    btnSetPage->setEnabled(true);
    UpdatePortPanel();
}

bool TfrmKVX::OpenSerial(uint8_t number, int baud)
{
    const QString address = comports::devicePath(number, IniFile(settingsPath_));
    if (LinePort::IsNetworkAddress(address)) {
        StartPortOpening(number, baud, address, true);
        return true;
    }
    std::unique_ptr<TSerialPort> channel(new (std::nothrow) TSerialPort(settingsPath_, channelErrors));
    if (!channel) {
        tell(QStringLiteral("打开串口申请内存失败!"), windowTitle());
        return false;
    }
    if (OpenChannel(channel, number, baud)) {
        fitOnFirstData = true;
    } else {
        const QString text = portmessages::OpenFailed(number, channel->DevicePath(), channel->OpenError());
        channel.reset();
        tell(text, windowTitle());
        DisconnectAction->setEnabled(false);
        ConnectAction->setEnabled(true);
    }
    return true;
}

bool TfrmKVX::ReconnectAt(int baud)
{
    if (!port)
        return false;
    tmrComportTimer(); // what the channel holds (the scanner's answer to the rate command) is shown first
    CloseSerial();
    OpenSerial(portNumber, baud);
    UpdatePortPanel();
    UpdateConnectButton();
    if (!port) {
        if (nbMain->currentIndex() == 1)
            LeaveSetPage();
        return false;
    }
    MarkSetPageRead(false); // until the scanner answers over this rate
    return true;
}

bool TfrmKVX::OpenChannel(std::unique_ptr<TSerialPort> &channel, int portnr, int rate)
{
    if (!channel->OpenPort(this, portnr, rate, 'N', 8, 1, kEventMask, kSendBufferSize))
        return false;
    TakeChannel(channel, portnr, rate);
    return true;
}

void TfrmKVX::TakeChannel(std::unique_ptr<TSerialPort> &channel, int portnr, int rate)
{
    channel->SetLostSink([this] { SerialPortLost(); });
    channel->StartMonitor();
    port = std::move(channel);
    portNumber = uint8_t(portnr);
    baudRate = rate;
    // The rates are measured from the opening on: a first period that began before it (at the
    // program's start, or before a disconnect) would show a rate near zero for seconds.
    RestartRates();
    liveTime.Connect(rate);
    if (logWriter)
        logWriter->SetLineRate(rate); // a new rate begins a new segment
    DisconnectAction->setEnabled(true);
    ConnectAction->setEnabled(false);
    ClosePortLostNotice(); // the port is back: the notice of its loss is out of date
}

TfrmKVX::PortOpening::PortOpening(uint8_t number, int baud, const QString &address, bool byUser)
    : line(QFile::encodeName(address).toStdString()), number(number), baud(baud), address(address), byUser(byUser)
{
}

void TfrmKVX::StartPortOpening(uint8_t number, int baud, const QString &address, bool byUser)
{
    portOpening = std::make_unique<PortOpening>(number, baud, address, byUser);
    portOpeningTimer->start(kOpeningPollMs);
    if (byUser) {
        ConnectAction->setEnabled(false);
        DisconnectAction->setEnabled(true); // stops the connect
    }
    UpdatePortPanel();
}

void TfrmKVX::PortOpeningTimer()
{
    if (!portOpening || !portOpening->line.finished())
        return;
    portOpeningTimer->stop();
    const std::unique_ptr<PortOpening> opening = std::move(portOpening);
    std::unique_ptr<LinePort> line = opening->line.take();
    int error = opening->line.error();
    if (line) {
        std::unique_ptr<TSerialPort> channel(new (std::nothrow) TSerialPort(settingsPath_, channelErrors));
        if (channel
            && channel->OpenLine(this, opening->number, opening->address, std::move(line), opening->baud, 'N', 8, 1,
                                 kEventMask, kSendBufferSize)) {
            TakeChannel(channel, opening->number, opening->baud);
            if (opening->byUser)
                fitOnFirstData = true;
            StopReconnecting();
            btnSetPage->setEnabled(true);
            ResetSetPage(); // nothing of an earlier scanner stays on the settings page
            UpdateConnectButton(); // pictures, live view and the port panel as after a connect
            return;
        }
        error = channel ? channel->OpenError() : ENOMEM;
    }
    if (opening->byUser) {
        DisconnectAction->setEnabled(false);
        ConnectAction->setEnabled(true);
        UpdatePortPanel();
        tell(portmessages::OpenFailed(opening->number, opening->address, error), windowTitle());
    } // a reconnect tries again at its next tick
}

void TfrmKVX::CloseSerial()
{
    if (port) {
        port->ShutdownPort();
        ClearLiveReadout(); // panel 5 keeps the count received, its rate goes
        // The count received runs on with the next channel, as the node count does, until
        // "清除接收数据" clears both.
        rxBase -= port->GetRxTotal();
        port.reset();
    }
    btnSetPage->setEnabled(true);
}

void TfrmKVX::DisconnectActionExecute()
{
    StopReconnecting();
    DropRateChange(QStringLiteral("串口已关闭。"));
    DisconnectAction->setEnabled(false);
    ConnectAction->setEnabled(true);
    CloseSerial();
    ResetSetPage(); // the next scanner may hold other values
    UpdatePortPanel();
}

void TfrmKVX::btnComConnectClick()
{
    if (port || Connecting()) {
        DisconnectActionExecute();
        if (nbMain->currentIndex() == 1)
            LeaveSetPage();
    } else {
        ConnectActionExecute();
    }
    UpdateConnectButton();
}

void TfrmKVX::LeaveSetPage()
{
    nbMain->setCurrentIndex(0);
    RestartRates(); // nothing was decoded while the page was shown
    FormResize();
    btnSetPage->setToolTip(QStringLiteral("进入设置界面"));
    btnSetPage->setIcon(toolpictures::picture(toolpictures::SetPage));
    pnlDisplayMessage->setVisible(true);
    pnlBottom->setVisible(true);
}
