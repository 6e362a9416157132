// Recording on and off: the tool button that starts a recording of the raw stream into the ring
// of archives under a name the user chooses, and stops it again.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "LogFile.h"
#include "RecordNames.h"
#include "ToolPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <new>

namespace {

constexpr uint32_t kWriteBufferSize = 131072;
constexpr int32_t kSegmentSize = 33554432;
constexpr int32_t kRingArchives = 20;

} // namespace

void TfrmKVX::TellRecordingTrouble(const QString &text)
{
    SetFilePanel(text);
    // Shown once the write that met the trouble has returned: the box runs an event loop of its
    // own, in which the live loop goes on feeding the writer.
    QMetaObject::invokeMethod(
        this, [this, text] { Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Warning); },
        Qt::QueuedConnection);
}

QStringList TfrmKVX::StopRecording()
{
    using namespace toolpictures;
    logWriter.reset();
    btnOpenSaveLogFile->setIcon(picture(Save));
    btnOpenSaveLogFile->setToolTip(QStringLiteral("保存数据"));
    QStringList written;
    for (int j = 0; j < kRingArchives; ++j) {
        const QString archive = recordnames::ArchivePath(recordingBase, j);
        if (QFileInfo::exists(archive))
            written << QDir::toNativeSeparators(archive);
    }
    QStringList names;
    for (const QString &archive : written)
        names << QFileInfo(archive).fileName();
    SetFilePanel(written.isEmpty() ? QStringLiteral("记录已停止，没有写入数据")
                                   : QStringLiteral("已保存：%1").arg(names.join(QStringLiteral(", "))));
    return written;
}

void TfrmKVX::btnOpenSaveLogFileClick()
{
    using namespace toolpictures;
    if (logWriter) {
        const QStringList written = StopRecording();
        if (!written.isEmpty())
            Dialogs::current().messageBox(QStringLiteral("记录已停止，数据保存在：\n%1").arg(written.join(QLatin1Char('\n'))),
                                          windowTitle(), MsgIcon::Information);
        return;
    }
    SaveDialog1Filter = QStringLiteral("激光数据文件 (*.Zip)");
    if (const auto chosen = Dialogs::current().saveFile(QString(), SaveDialog1Filter, QString())) {
        // Every file the ring would later overwrite or delete must be free, not only the first
        // archive: an old recording or a file of the user's under the same base stays intact.
        const QString existing = TLogFile::FirstExistingRingFile(*chosen, kRingArchives);
        if (!existing.isEmpty()) {
            Dialogs::current().messageBox(existing + QStringLiteral(" 已经存在！"), windowTitle(), MsgIcon::Warning);
            return;
        }
        try {
            logWriter = std::make_unique<TLogFile>(*chosen, kWriteBufferSize, kSegmentSize, kRingArchives);
            logWriter->SetNoticeSink([this](const QString &text) { TellRecordingTrouble(text); });
            recordingBase = recordnames::RemoveExtension(*chosen);
            SetFilePanel(recordnames::ChangeExtension(*chosen, QStringLiteral(".Zip")));
        } catch (const std::bad_alloc &) {
            SetFilePanel(QStringLiteral("Create Save LogFile Failed！"));
        }
    }
    if (logWriter) {
        btnOpenSaveLogFile->setIcon(picture(Recording));
        btnOpenSaveLogFile->setToolTip(QStringLiteral("关闭日志文件"));
    }
}
