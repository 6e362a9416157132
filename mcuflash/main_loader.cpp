// TFrmMain: frames on the line and what the user sees of them (the send area and the log), the
// sync bytes of the handshake, and the answers that are not a valid frame.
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

void TFrmMain::ShowSent(const QString &text)
{
    if (CheckBox2->isChecked())
        AddLine(Memo2, text);
}

void TFrmMain::AddLog(const QString &text)
{
    if (CheckBox3->isChecked())
        AddLine(Memo3, text);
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

// A valid frame that no pending command expects is ignored without a log line.
void TFrmMain::HandleResponse(const QByteArray &chunk)
{
    if (!loader::IsValidFrame(chunk))
        HandleNonFrame(chunk);
}

void TFrmMain::HandleNonFrame(const QByteArray &chunk)
{
    const NonFrame kind = ClassifyNonFrame(chunk);
    if (kind == NonFrame::Confirm) {
        Link.Handshaking = false;
        tmrSync->stop();
    }
    AddLog(NonFrameLogText(kind));
}
