// TFrmMain: sending the send area by hand, with Alt+S and periodically; sending a file as text;
// the counters and the clearing buttons.
#include "main.h"

#include "Comm.h"
#include "Dialogs.h"
#include "HexText.h"
#include "MemoLines.h"
#include "TerminalText.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

void TFrmMain::btnSendClick()
{
    if (cbsendHex->isChecked() && !SendAreaIsHex())
        return;
    SendFrame(SendAreaBytes(LinesText(Memo2), cbsendHex->isChecked()));
}

// Hex text that is not hex is refused rather than sent as other bytes than the user typed; the
// auto send stops, so that the message is not repeated on every tick.
bool TFrmMain::SendAreaIsHex()
{
    const QString text = LinesText(Memo2);
    const qsizetype bad = FirstNonHexCharacter(text);
    if (bad < 0)
        return true;
    if (cbAutoSend->isChecked()) {
        cbAutoSend->setChecked(false);
        cbAutoSendClick();
    }
    Dialogs::current().messageBox(QStringLiteral("发送区的内容不是十六进制数据：第") + QString::number(bad + 1)
                                      + QStringLiteral("个字符“") + text[bad]
                                      + QStringLiteral("”不是十六进制数字。\r请改正后再发送，或取消“十六进制发送”。"),
                                  QStringLiteral("警告"), MsgIcon::Warning);
    Memo2->setFocus();
    return false;
}

// While 记录到文件 is checked, the line's traffic goes to a time-stamped file in the receive
// area's save folder.
void TFrmMain::cbLogToFileClick()
{
    if (!cbLogToFile->isChecked()) {
        Traffic.Close();
        return;
    }
    const QString folder = edPath->text();
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        error = QStringLiteral("无法创建目录");
    else
        error = Traffic.Open(folder, now);
    if (error.isEmpty()) {
        AddLog(QStringLiteral("记录到文件：") + Traffic.FileName());
        return;
    }
    cbLogToFile->setChecked(false);
    const QString name = Traffic.FileName().isEmpty() ? StampedFileName(folder, QStringLiteral("ComLog"), now) : Traffic.FileName();
    Dialogs::current().messageBox(QStringLiteral("无法记录到文件 ") + name + QStringLiteral("：") + error,
                                  QStringLiteral("警告"), MsgIcon::Warning);
}

// Alt+S in the send area clicks the send button, when it is enabled.
bool TFrmMain::Memo2KeyDown(QEvent *event)
{
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_S || key->modifiers() != Qt::AltModifier)
        return false;
    if (btnSend->isEnabled())
        btnSend->click();
    return true;
}

void TFrmMain::cbAutoSendClick()
{
    const bool on = cbAutoSend->isChecked();
    if (on)
        Timer1->start();
    else
        Timer1->stop();
    SpinEdit1->setEnabled(!on);
}

void TFrmMain::SpinEdit1Change()
{
    Timer1->setInterval(SpinEdit1->value());
}

void TFrmMain::Timer1Timer()
{
    if (!Memo2->document()->isEmpty())
        btnSendClick();
}

void TFrmMain::Button3Click()
{
    if (const auto path = Dialogs::current().openFile(QString(), BinFileFilter(), QString()))
        edSendFile->setText(*path);
}

void TFrmMain::Button4Click()
{
    const QString path = edSendFile->text();
    if (QFileInfo(path).isFile())
        SendFileText(path);
}

// The file goes as text up to its first zero byte, its lines ended by CR LF. When that is not
// the file as it is, the user is told how much will go and asked first; a file with nothing to
// send says so.
void TFrmMain::SendFileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toLocal8Bit().toStdString());
    const QByteArray content = file.readAll();
    const QByteArray sent = FileTextToSend(content);
    const qsizetype zero = content.indexOf('\0');
    const QString caption = QStringLiteral("发送文件");
    if (sent.isEmpty()) {
        Dialogs::current().messageBox(QStringLiteral("文件 %1 中没有可发送的文本（%2），未发送任何数据。")
                                          .arg(path, zero == 0 ? QStringLiteral("第一个字节就是零字节") : QStringLiteral("文件为空")),
                                      caption, MsgIcon::Warning);
        return;
    }
    if (sent != content) {
        const QString part = zero < 0 ? QStringLiteral("全部%1字节").arg(content.size())
                                      : QStringLiteral("偏移%1处的零字节之前的%1字节（其后的%2字节不发送）")
                                            .arg(zero)
                                            .arg(content.size() - zero);
        const QString text = QStringLiteral("文件 %1 共%2字节，将作为文本发送其中%3，行尾为CR LF，共发送%4字节。\r确定发送吗？")
                                 .arg(path)
                                 .arg(content.size())
                                 .arg(part)
                                 .arg(sent.size());
        if (Dialogs::current().messageBox(text, caption, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
    }
    SendFrame(sent);
}

void TFrmMain::Button1Click()
{
    Memo2->clear();
}

void TFrmMain::Button5Click()
{
    RxCount = 0;
    TxCount = 0;
    UpdateRxCount();
    UpdateTxCount();
}

void TFrmMain::Button9Click()
{
    Memo3->clear();
}

void TFrmMain::Button12Click()
{
    Memo1->clear();
    Memo2->clear();
    Memo3->clear();
}

void TFrmMain::UpdateRxCount()
{
    edRx->setText(QStringLiteral("Rx:") + QString::number(RxCount));
}

void TFrmMain::Queue(const QByteArray &bytes, bool counted)
{
    queuedBlocks_.push_back({bytes.size(), counted});
    sendTotal_ += bytes.size();
    ShowSending();
}

// Bytes dropped before they left: the last ones queued.
void TFrmMain::Dropped(qsizetype bytes)
{
    while (bytes > 0 && !queuedBlocks_.empty()) {
        const qsizetype taken = std::min(bytes, queuedBlocks_.back().bytes);
        bytes -= taken;
        if ((queuedBlocks_.back().bytes -= taken) == 0)
            queuedBlocks_.pop_back();
    }
}

// Bytes the port wrote: logged, counted (image packets are not), and a long send's progress
// moves on.
void TFrmMain::Comm1Written(const QByteArray &bytes)
{
    Traffic.Sent(QDateTime::currentDateTime(), bytes);
    qsizetype left = bytes.size();
    qsizetype counted = 0;
    while (left > 0 && !queuedBlocks_.empty()) {
        QueuedBlock &block = queuedBlocks_.front();
        const qsizetype taken = std::min(left, block.bytes);
        counted += block.counted ? taken : 0;
        left -= taken;
        if ((block.bytes -= taken) == 0)
            queuedBlocks_.pop_front();
    }
    TxCount = int32_t(uint32_t(TxCount) + uint32_t(counted));
    UpdateTxCount();
    ShowSending();
}

// A send that takes a while (more than kLongSend bytes waiting) shows how far it is, on the
// button that stops it; sending more waits until it is through.
void TFrmMain::ShowSending()
{
    const qsizetype queued = Comm1->Queued();
    const bool long_ = queued >= kLongSend;
    if (long_) {
        const qsizetype sent = sendTotal_ - queued;
        btnStopSend->setText(QStringLiteral("停止发送（%1%）").arg(sent * 100 / sendTotal_));
        btnStopSend->setToolTip(QStringLiteral("已发送%1字节，共%2字节").arg(sent).arg(sendTotal_));
    }
    if (btnStopSend->isHidden() == !long_ && !long_)
        return;
    btnStopSend->setVisible(long_);
    btnSend->setEnabled(!long_ && Comm1->IsOpen());
    Button4->setEnabled(!long_);
}

void TFrmMain::btnStopSendClick()
{
    const qsizetype dropped = Comm1->DiscardQueued();
    Dropped(dropped);
    AddLog(QStringLiteral("停止发送：%1字节未发送").arg(dropped));
    ShowSending();
}

// Bytes still waiting to go are not thrown away without asking: true when there are none or the
// user lets them go (doing what: "关闭串口", "关闭窗口").
bool TFrmMain::QueuedMayBeDropped(const QString &doing)
{
    const qsizetype queued = Comm1->Queued();
    if (queued == 0)
        return true;
    return Dialogs::current().messageBox(QStringLiteral("还有%1字节尚未发出（已发出%2字节）。\r%3将丢弃它们，确定吗？")
                                             .arg(queued)
                                             .arg(sendTotal_ - queued)
                                             .arg(doing),
                                         QStringLiteral("发送"), MsgIcon::Warning, MsgButtons::YesNo)
           == MsgResult::Yes;
}

void TFrmMain::UpdateTxCount()
{
    edTx->setText(QStringLiteral("Tx:") + QString::number(TxCount));
}
