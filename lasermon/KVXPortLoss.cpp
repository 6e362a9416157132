// The scanner's device went away while its port was open (an adapter pulled out, the far side
// of the line closed): the bytes received before are kept, a running recording is finished so
// they are safe in a complete archive, the port is closed as by the connect button, and the
// user is told once. Connecting again works as after any disconnect.
//
// With reconnecting on (the pop-up menu's "断开后自动重连"), the recording stays open instead: its
// current segment goes into its archive, and the port is tried again every second at the same
// COM number and rate; when the device is back, the port shows connected and recording and the
// live view go on, the recording with the next segment of the same ring.
#include "KVXDlg.h"

#include "ComPorts.h"
#include "IniFile.h"
#include "RecordingWriter.h"
#include "SerialPort.h"

#include <QFileInfo>
#include <QMessageBox>
#include <new>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kRetryWhileLoadingMs = 50;
constexpr int kReconnectEveryMs = 1000;

} // namespace

void TfrmKVX::SerialPortLost()
{
    // A report from a channel closed since, or from one that is still healthy, is out of date.
    if (!port || !port->DeviceLost())
        return;
    if (fileLoading) {
        // A load owns the node array and the view until it ends.
        QTimer::singleShot(kRetryWhileLoadingMs, this, [this] { SerialPortLost(); });
        return;
    }
    const int lostPort = portNumber;
    tmrComportTimer(); // what the ring holds is decoded and recorded as on every tick
    QString saved;
    if (logWriter && autoReconnect) {
        logWriter->EndSegment(); // what came so far is safe in the archive; the recording stays open
        saved = logWriter->ZipPath();
    } else if (logWriter) {
        saved = logWriter->ZipPath();
        StopRecording(); // its last segment goes into the archive; the message below says where
    }
    btnComConnectClick(); // closes the port as the connect button does, pictures and pages included
    QString text = QStringLiteral("串口COM%1已断开（设备已移除或连接已中断），串口已关闭。").arg(lostPort);
    if (autoReconnect) {
        if (!saved.isEmpty())
            text += QStringLiteral("\n收到的数据已保存在 %1，设备接回后记录继续。").arg(saved);
        text += QStringLiteral("\n设备接回后将自动重新打开串口。");
        reconnectTimer->start(kReconnectEveryMs); // before the box, whose event loop runs the tries
    } else if (!saved.isEmpty()) {
        text += QFileInfo::exists(saved) ? QStringLiteral("\n记录已停止，收到的数据已保存在 %1").arg(saved)
                                         : QStringLiteral("\n记录已停止。");
    }
    // Not a modal box: the keys and the menu keep working while the device is away, and the
    // notice goes by itself once the port is open again.
    if (!portLostNotice) {
        portLostNotice = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
        portLostNotice->setObjectName(QStringLiteral("portLostNotice"));
        portLostNotice->setModal(false);
    }
    portLostNotice->setText(text);
    portLostNotice->show();
}

void TfrmKVX::ClosePortLostNotice()
{
    if (portLostNotice)
        portLostNotice->hide();
}

void TfrmKVX::TryReconnect()
{
    if (port) {
        StopReconnecting();
        return;
    }
    if (portOpening)
        return; // the try before is still under way
    const QString address = comports::devicePath(portNumber, IniFile(settingsPath()));
    if (LinePort::IsNetworkAddress(address)) {
        StartPortOpening(portNumber, baudRate, address, false); // the window does not wait for it
        return;
    }
    std::unique_ptr<TSerialPort> channel(new (std::nothrow) TSerialPort(settingsPath(), channelErrors));
    if (!channel || !OpenChannel(channel, portNumber, baudRate))
        return; // not back yet
    StopReconnecting();
    btnSetPage->setEnabled(true);
    ResetSetPage(); // the device plugged in may be another scanner
    UpdateConnectButton(); // pictures, live view and the port panel as after a connect
}

void TfrmKVX::StopReconnecting()
{
    if (reconnectTimer)
        reconnectTimer->stop();
    portOpening.reset(); // not waited for: its thread ends by itself
    if (portOpeningTimer)
        portOpeningTimer->stop();
}

void TfrmKVX::mniAutoReconnectClick(bool checked)
{
    autoReconnect = checked;
    if (!checked)
        StopReconnecting();
}
