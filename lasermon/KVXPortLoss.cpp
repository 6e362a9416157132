// The scanner's device went away while its port was open (an adapter pulled out, the far side
// of the line closed): the bytes received before are kept, a running recording is finished so
// they are safe in a complete archive, the port is closed as by the connect button, and the
// user is told once. Connecting again works as after any disconnect.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "RecordingWriter.h"
#include "SerialPort.h"

#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int kRetryWhileLoadingMs = 50;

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
    if (logWriter) {
        saved = logWriter->ZipPath();
        StopRecording(); // its last segment goes into the archive; the message below says where
    }
    btnComConnectClick(); // closes the port as the connect button does, pictures and pages included
    QString text = QStringLiteral("串口COM%1已断开（设备已移除或连接已中断），串口已关闭。").arg(lostPort);
    if (!saved.isEmpty())
        text += QFileInfo::exists(saved) ? QStringLiteral("\n记录已停止，收到的数据已保存在 %1").arg(saved)
                                         : QStringLiteral("\n记录已停止。");
    Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Warning);
}
