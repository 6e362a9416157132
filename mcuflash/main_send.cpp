// TFrmMain: sending the send area by hand, with Alt+S and periodically; sending a file as text;
// the counters and the clearing buttons.
#include "main.h"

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

void TFrmMain::UpdateTxCount()
{
    edTx->setText(QStringLiteral("Tx:") + QString::number(TxCount));
}
