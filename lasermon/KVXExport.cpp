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
    const auto chosen = Dialogs::current().saveFile(QString(), SaveDialog1Filter, QString());
    if (!chosen)
        return;
    const QString path = exporttext::ExportPath(*chosen);
    QString error;
    if (!exporttext::WriteFile(path, nodes.get(), nodeCount, &error)) {
        Dialogs::current().messageBox(QStringLiteral("无法写入文本文件：\n%1\n%2").arg(QDir::toNativeSeparators(path), error),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
    Dialogs::current().shellOpen(path);
}
