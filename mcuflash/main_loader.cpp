// TFrmMain: frames on the line and what the user sees of them (the send area and the log), the
// sync bytes of the handshake, and the response handler of both modes.
#include "main.h"

#include "Comm.h"
#include "HexText.h"
#include "LoaderFrames.h"
#include "MemoLines.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

bool TFrmMain::SendFrame(const QByteArray &bytes)
{
    if (!Comm1->WriteCommData(bytes))
        return false;
    TxCount = int32_t(uint32_t(TxCount) + uint32_t(bytes.size()));
    UpdateTxCount();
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
    const QByteArray syncByte(1, char(Link.TakeSyncByte()));
    SendFrame(syncByte);
    ShowSent(BytesToHex(syncByte));
}

// A command frame: marked as waiting for its answer, sent, logged and shown.
void TFrmMain::SendCommand(const QByteArray &frame, const QString &logText)
{
    Link.FrameSent = true;
    SendFrame(frame);
    AddLog(logText);
    ShowSent(BytesToHex(frame));
}

// One-key mode hands the chunk to the upgrade's state machine, manual mode reads it by the
// manual rules.
void TFrmMain::HandleResponse(const QByteArray &chunk)
{
    if (CheckBox1->isChecked())
        Upgrade.HandleResponse(chunk);
    else
        HandleManualResponse(chunk);
}

void TFrmMain::HandleManualResponse(const QByteArray &chunk)
{
    const ManualReply reply = ManualResponse(chunk, Manual, Transfer);
    switch (reply.action) {
    case ManualReply::Action::None:
        break;
    case ManualReply::Action::StopHandshake:
        Link.Handshaking = false;
        tmrSync->stop();
        break;
    case ManualReply::Action::FollowBaud:
        FollowLoaderBaud(reply.baudIndex, 0);
        break;
    case ManualReply::Action::PacketAcked:
        if (Link.Writing)
            SendPacket(Transfer.PacketIndex);
        break;
    }
    if (!reply.log.isEmpty())
        AddLog(reply.log);
}
