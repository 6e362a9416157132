// TFrmMain: frames on the line and what the user sees of them (the send area and the log), the
// sync bytes of the handshake, the response handler of both modes, the wait for each answer, and
// stopping whatever runs on the loader (timeout, lost device, the user's stop).
#include "main.h"

#include "AnswerTimeout.h"
#include "Comm.h"
#include "Dialogs.h"
#include "HexText.h"
#include "LoaderFrames.h"
#include "MemoLines.h"
#include "Tick.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

// Queued bytes are counted and logged when they leave (Comm1Written).
bool TFrmMain::SendFrame(const QByteArray &bytes)
{
    if (Comm1->Queued() == 0)
        sendTotal_ = 0;
    if (!Comm1->WriteCommData(bytes))
        return false;
    Queue(bytes, true);
    return true;
}

// The send area and the log follow their newest line, as the memo controls of the original
// platform do when a line is added.
void TFrmMain::ShowSent(const QString &text)
{
    if (!CheckBox2->isChecked())
        return;
    AddLine(Memo2, text);
    ScrollToEnd(Memo2);
}

void TFrmMain::AddLog(const QString &text)
{
    if (!CheckBox3->isChecked())
        return;
    AddLine(Memo3, text);
    ScrollToEnd(Memo3);
}

// Sync bytes go out every 10 ms until the loader confirms; the cycle goes on from where the last
// handshake stopped.
void TFrmMain::StartSyncBytes()
{
    Link.Handshaking = true;
    tmrSync->start();
}

void TFrmMain::tmrSyncTimer()
{
    const QByteArray syncByte(1, char(Upgrade.TakeSyncByte()));
    SendFrame(syncByte);
    ShowSent(BytesToHex(syncByte));
}

// A command frame: marked as waiting for its answer, sent, logged and shown.
void TFrmMain::SendCommand(const QByteArray &frame, const QString &logText)
{
    Link.FrameSent = true;
    SendFrame(frame);
    ExpectAnswer(frame, logText.trimmed());
    AddLog(logText);
    ShowSent(BytesToHex(frame));
}

// The answer to the frame is waited for as long as the line rate and the loader's work need.
void TFrmMain::ExpectAnswer(const QByteArray &frame, const QString &what)
{
    awaited_ = what;
    tmrAnswer->start(loader::AnswerTimeoutMs(frame, Comm1->BaudRate));
}

// Pieces of a frame are held until it is whole; the rest reaches the handler as it came.
void TFrmMain::RouteResponse(const QByteArray &chunk)
{
    for (const QByteArray &piece : Joiner.Take(chunk))
        HandleResponse(piece);
    if (Joiner.Holding())
        tmrJoin->start(FrameJoiner::kJoinWindowMs);
    else
        tmrJoin->stop();
}

// The line did not complete the frame: its piece is read as a chunk of its own.
void TFrmMain::tmrJoinTimer()
{
    const QByteArray held = Joiner.Flush();
    if (!held.isEmpty() && Link.RoutesToResponse())
        HandleResponse(held);
}

void TFrmMain::tmrAnswerTimer()
{
    tmrAnswer->stop();
    ManualFailed(QStringLiteral("MCU无应答（超时）"));
    ResetLinkState();
}

bool TFrmMain::ManualInProgress() const
{
    return Link.Writing || Link.Handshaking || tmrAnswer->isActive();
}

bool TFrmMain::AbortRun(const QString &reason)
{
    bool stopped = Upgrade.Stop(reason);
    if (!stopped && ManualInProgress()) {
        ManualFailed(reason);
        stopped = true;
    }
    ResetLinkState();
    return stopped;
}

void TFrmMain::btnStopClick()
{
    AbortRun(QStringLiteral("用户停止"));
}

// The failure line of a manual command: a transfer names its packet, the device's state and the
// time it ran; a failed transfer is also told in a box.
void TFrmMain::ManualFailed(const QString &reason)
{
    if (Link.Writing) {
        const QString line = QStringLiteral("写数据失败：") + reason + QStringLiteral("（第") + QString::number(Transfer.PacketIndex)
                             + QStringLiteral("包/共") + QString::number(Transfer.PacketCount)
                             + QStringLiteral("包）；MCU的存储器已被部分写入，必须重新写入！");
        const QString elapsed = ElapsedLine(tick::now() - transferStartTick_);
        AddLog(line);
        AddLog(elapsed);
        Dialogs::current().messageBox(line + QLatin1Char('\n') + elapsed, QStringLiteral("写数据"), MsgIcon::Warning);
    } else if (Link.Handshaking) {
        AddLog(QStringLiteral("握手失败：") + reason);
    } else {
        AddLog(QStringLiteral("ret:") + awaited_ + QStringLiteral("失败：") + reason);
    }
}

// Every flag and timer of the link back to idle: nothing goes on by itself afterwards.
void TFrmMain::ResetLinkState()
{
    Link.FrameSent = false;
    Link.Handshaking = false;
    Link.Writing = false;
    Manual.BaudTesting = false;
    Manual.ReadVerify = false;
    tmrSync->stop();
    tmrAnswer->stop();
    tmrJoin->stop();
    Joiner.Clear();
}

// total 0: a step without packets, shown by its name only.
void TFrmMain::ShowProgress(const QString &step, int done, int total)
{
    pbProgress->setRange(0, std::max(total, 1));
    pbProgress->setValue(done);
    pbProgress->setFormat(total > 0 ? step + QStringLiteral("：%v/%m") : step);
}

// Manual mode reads the chunk by the manual rules; in one-key mode only a run reads answers
// (it takes them before this handler), so without one they are ignored.
void TFrmMain::HandleResponse(const QByteArray &chunk)
{
    if (!CheckBox1->isChecked())
        HandleManualResponse(chunk);
}

// An answer ends the wait for it; a handshake waits on for its confirmation.
void TFrmMain::HandleManualResponse(const QByteArray &chunk)
{
    if (!Link.Handshaking)
        tmrAnswer->stop();
    const ManualReply reply = ManualResponse(chunk, Manual, Transfer);
    switch (reply.action) {
    case ManualReply::Action::None:
        break;
    case ManualReply::Action::StopHandshake:
        Link.Handshaking = false;
        tmrSync->stop();
        tmrAnswer->stop();
        break;
    case ManualReply::Action::FollowBaud:
        SwitchPortBaud(reply.baudIndex, 0);
        break;
    case ManualReply::Action::PacketAcked:
        if (Link.Writing)
            SendPacket(Transfer.PacketIndex);
        break;
    }
    if (!reply.log.isEmpty())
        AddLog(reply.log);
}
