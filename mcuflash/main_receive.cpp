// TFrmMain: the receive event (routing to the response handler, display, counting), and the
// receive area's buttons: clearing, saving to a time-stamped file, choosing the folder.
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
#include <QLineEdit>
#include <QPlainTextEdit>
#include <stdexcept>

namespace {

constexpr int kAutoCleanLines = 50;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toLocal8Bit().toStdString());
}

} // namespace

void TFrmMain::Comm1ReceiveData(const QByteArray &chunk)
{
    if (cbAutoClean->isChecked() && LineCount(Memo1) > kAutoCleanLines)
        Memo1->clear();
    const QByteArray bytes = chunk;
    Traffic.Received(QDateTime::currentDateTime(), bytes);
    if (Upgrade.Running())
        Upgrade.Receive(bytes);
    else if (Link.RoutesToResponse() || Joiner.Holding())
        RouteResponse(bytes);
    ShowReceived(bytes);
    RxCount = int32_t(uint32_t(RxCount) + uint32_t(bytes.size()));
    UpdateRxCount();
}

// The answer to a pending command stands on a line of its own; everything else runs on along
// the current line. In hexadecimal a blank keeps the bytes of two chunks apart.
void TFrmMain::ShowReceived(const QByteArray &chunk)
{
    if (!CheckBox4->isChecked())
        return;
    const bool hex = cbRecHex->isChecked();
    if (Link.FrameSent) {
        AddLine(Memo1, hex ? BytesToHex(chunk) : RxText.Take(chunk));
        Link.FrameSent = false;
    } else if (hex) {
        const QString last = LastLineTail(Memo1);
        const QString gap = last.isEmpty() || last.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ");
        AppendText(Memo1, gap + BytesToHex(chunk) + QLatin1Char(' '));
    } else {
        AppendText(Memo1, RxText.Take(chunk));
    }
    ScrollToEnd(Memo1);
}

void TFrmMain::Button6Click()
{
    Memo1->clear();
}

void TFrmMain::BtnSaveDataClick()
{
    const QString name = SaveReceiveArea(edPath->text(), QStringLiteral("Rec"));
    Dialogs::current().messageBox(name + QStringLiteral("\r\r\t") + QStringLiteral("已保存"), QStringLiteral("信息"),
                                  MsgIcon::Warning);
}

// Writes the receive area's lines to a new file folder + prefix + the time stamp + ".txt" (a
// name taken already gets a copy number), creating the folder (one level) when missing; returns
// the file name.
QString TFrmMain::SaveReceiveArea(const QString &folder, const QString &prefix)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        fail(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    QFile file;
    if (!CreateStampedFile(file, folder, prefix, QDateTime::currentDateTime()) || file.write(LinesToFile(LinesText(Memo1))) < 0
        || !file.flush())
        fail(QStringLiteral("Cannot create file \"%1\". %2").arg(file.fileName(), file.errorString()));
    file.close();
    return file.fileName();
}

void TFrmMain::BtnChangeDirClick()
{
    if (const auto folder = BrowseFolder(QStringLiteral("请选择要保存接收数据的目录")))
        edPath->setText(*folder);
}

std::optional<QString> TFrmMain::BrowseFolder(const QString &title) const
{
    const auto folder = Dialogs::current().chooseFolder(title, QString());
    if (!folder)
        return std::nullopt;
    return FolderWithSeparator(*folder);
}
