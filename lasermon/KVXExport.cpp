// The pop-up menu's text export: the distances of the nodes held now, one a line, written to a
// text file that is then opened with the program the desktop associates with it.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "ExportText.h"

#include <QDir>

void TfrmKVX::mniN3Click()
{
    if (fileLoading)
        return;
    if (nodeCount <= 0) {
        Dialogs::current().messageBox(QStringLiteral("无数据"), windowTitle(), MsgIcon::Information);
        return;
    }
    // The dialog offers text files (the recording's archive filter would be the wrong kind).
    const auto chosen = Dialogs::current().saveFile(QString(), QStringLiteral("文本文件 (*.txt)"), QString());
    if (!chosen)
        return;
    const QString path = exporttext::ExportPath(*chosen);
    QString error;
    if (!exporttext::WriteFile(path, nodes.get(), nodeCount, &error)) {
        Dialogs::current().messageBox(QStringLiteral("无法写入文本文件：\n%1\n%2").arg(QDir::toNativeSeparators(path), error),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
    if (!Dialogs::current().shellOpen(path))
        Dialogs::current().messageBox(
            QStringLiteral("文本文件已写好，但无法用关联的程序打开它：\n%1").arg(QDir::toNativeSeparators(path)),
            windowTitle(), MsgIcon::Warning);
}
