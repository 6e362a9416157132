// The pop-up menu's text export: the distances of the nodes held now, one a line, written to a
// text file that is then opened with the program the desktop associates with it.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "ExportText.h"

#include <QDir>
#include <algorithm>
#include <vector>

namespace {

// Records rebuilt from the store at a time for the text's value lines.
constexpr int kExportBatch = 65536;

// The export file of the store's nodes, the bytes of exporttext::WriteFile of their records.
bool WriteNodes(const QString &path, const NodeStore &nodes, QString *error)
{
    return exporttext::WriteFile(path, nodes.count(), [&nodes](QIODevice &out) {
        std::vector<LaserNode> batch(size_t(std::min(nodes.count(), kExportBatch)));
        for (int first = 0; first < nodes.count(); first += kExportBatch) {
            const int n = std::min(kExportBatch, nodes.count() - first);
            for (int k = 0; k < n; ++k)
                batch[size_t(k)] = nodes[first + k];
            if (!exporttext::WriteValues(out, batch.data(), n))
                return false;
        }
        return true;
    }, error);
}

} // namespace

void TfrmKVX::mniN3Click()
{
    if (fileLoading)
        return;
    if (nodes.count() <= 0) {
        Dialogs::current().messageBox(QStringLiteral("无数据"), windowTitle(), MsgIcon::Information);
        return;
    }
    // The dialog offers text files (the recording's archive filter would be the wrong kind).
    const auto chosen = Dialogs::current().saveFile(QString(), QStringLiteral("文本文件 (*.txt)"), QString());
    if (!chosen)
        return;
    const QString path = exporttext::ExportPath(*chosen);
    QString error;
    if (!WriteNodes(path, nodes, &error)) {
        Dialogs::current().messageBox(QStringLiteral("无法写入文本文件：\n%1\n%2").arg(QDir::toNativeSeparators(path), error),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
    if (!Dialogs::current().shellOpen(path))
        Dialogs::current().messageBox(
            QStringLiteral("文本文件已写好，但无法用关联的程序打开它：\n%1").arg(QDir::toNativeSeparators(path)),
            windowTitle(), MsgIcon::Warning);
}
