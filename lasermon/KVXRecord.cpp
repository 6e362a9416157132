// Recording on and off: the tool button that starts a recording of the raw stream into the ring
// of archives under a name the user chooses, and stops it again.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "RecordingWriter.h"
#include "RecordingRing.h"
#include "RecordingStart.h"
#include "ToolPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QToolButton>
#include <new>

namespace {

using recordingstart::kQueueBytes;
using recordingstart::kRingArchives;

// The write buffer's and the segments' sizes. A test of many roll-overs may set smaller ones
// through the environment variable LASERMON_RECORD_SIZES ("<buffer bytes>,<segment bytes>").
struct RecordSizes {
    uint32_t buffer = recordingstart::kWriteBufferSize;
    int32_t segment = recordingstart::kSegmentSize;
};

RecordSizes SizesForRecording()
{
    RecordSizes sizes;
    const QList<QByteArray> parts = qgetenv("LASERMON_RECORD_SIZES").split(',');
    if (parts.size() == 2 && parts[0].toUInt() > 0 && parts[1].toInt() > 0) {
        sizes.buffer = parts[0].toUInt();
        sizes.segment = parts[1].toInt();
    }
    return sizes;
}

} // namespace

void TfrmKVX::TellRecordingTrouble(const QString &text)
{
    // Called on the recording thread (or inside the tick): posted to the window's thread, where
    // the box runs an event loop of its own in which the live loop goes on feeding the recording.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            SetFilePanel(text);
            Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Warning);
            // A ring that met another recording's archive has stopped: so does the button.
            if (logWriter && logWriter->Stopped())
                StopRecording();
        },
        Qt::QueuedConnection);
}

void TfrmKVX::ShowRecordingShortfall()
{
    const QString trouble = logWriter->StoreTrouble();
    const int64_t notStored = logWriter->NotStoredBytes();
    if (trouble.isEmpty() == !shownStoreTrouble && (trouble.isEmpty() || notStored == recordingNotStored))
        return;
    recordingNotStored = notStored;
    // The shortfall first: the panel is narrower than most paths.
    if (!trouble.isEmpty())
        SetFilePanel(QStringLiteral("无法写入磁盘（%1），已有 %2 字节未保存：%3").arg(trouble).arg(notStored).arg(logWriter->ZipPath()));
    else
        SetFilePanel(QStringLiteral("已恢复写入磁盘，此前 %1 字节未保存：%2").arg(notStored).arg(logWriter->ZipPath()));
    shownStoreTrouble = !trouble.isEmpty();
}

QStringList TfrmKVX::StopRecording()
{
    using namespace toolpictures;
    // Taken from the window first, so that ticks run by the progress window record no more.
    const std::unique_ptr<RecordingWriter> writer = std::move(logWriter);
    std::unique_ptr<QProgressDialog> progress;
    writer->Finish([&](int64_t queued) {
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(this);
            progress->setWindowTitle(windowTitle());
            progress->setCancelButton(nullptr);
            progress->setRange(0, 0);
            progress->setWindowModality(Qt::WindowModal);
            progress->show();
        }
        progress->setLabelText(QStringLiteral("正在保存记录，还有 %1 KB 待写入压缩文件...").arg(queued / 1024));
        QCoreApplication::processEvents();
    });
    btnOpenSaveLogFile->setIcon(picture(Save));
    btnOpenSaveLogFile->setToolTip(QStringLiteral("保存数据"));
    recordingNotStored = writer->NotStoredBytes();
    shownStoreTrouble = false;
    QStringList written;
    for (int j = 0; recordingRing && j < recordingRing->archives(); ++j) {
        // Only the ring's own: a file at one of its names that is not (where the ring stopped) is not named.
        const QString archive = recordingRing->Archive(j);
        const auto identity = RecordingRing::IdentityOf(archive);
        if (identity && identity->name == recordingRing->name())
            written << QDir::toNativeSeparators(archive);
    }
    QStringList names;
    for (const QString &archive : written)
        names << QFileInfo(archive).fileName();
    QString panel = written.isEmpty() ? QStringLiteral("记录已停止，没有写入数据")
                                      : QStringLiteral("已保存：%1").arg(names.join(QStringLiteral(", ")));
    if (recordingNotStored > 0)
        panel += QStringLiteral("（%1 字节未能保存）").arg(recordingNotStored);
    if (writer->KeptFiles() > 0)
        panel += QStringLiteral("（%1 字节另存于 %2 个 .kept 文件）").arg(writer->KeptBytes()).arg(writer->KeptFiles());
    SetFilePanel(panel);
    return written;
}

void TfrmKVX::btnOpenSaveLogFileClick()
{
    using namespace toolpictures;
    if (logWriter) {
        const QStringList written = StopRecording();
        const QString shortfall = QStringLiteral("%1 字节未能保存。").arg(recordingNotStored);
        if (!written.isEmpty() && recordingNotStored == 0)
            Dialogs::current().messageBox(QStringLiteral("记录已停止，数据保存在：\n%1").arg(written.join(QLatin1Char('\n'))),
                                          windowTitle(), MsgIcon::Information);
        else if (!written.isEmpty())
            Dialogs::current().messageBox(QStringLiteral("记录已停止，数据保存在：\n%1\n\n%2").arg(written.join(QLatin1Char('\n')), shortfall),
                                          windowTitle(), MsgIcon::Warning);
        else if (recordingNotStored > 0)
            Dialogs::current().messageBox(QStringLiteral("记录已停止，没有写入数据：%1").arg(shortfall), windowTitle(),
                                          MsgIcon::Warning);
        return;
    }
    SaveDialog1Filter = QStringLiteral("激光数据文件 (*.Zip)");
    if (const auto chosen = Dialogs::current().saveFile(QString(), SaveDialog1Filter, QString())) {
        recordingstart::Check check = recordingstart::Prepare(*chosen, kRingArchives);
        if (!check.repaired.isEmpty())
            Dialogs::current().messageBox(check.repaired.join(QLatin1Char('\n')), windowTitle(), MsgIcon::Warning);
        if (!check.refusal.isEmpty()) {
            Dialogs::current().messageBox(check.refusal, windowTitle(), MsgIcon::Warning);
            return;
        }
        try {
            const RecordSizes sizes = SizesForRecording();
            const RecordingRing ring = check.ring->ring();
            logWriter = std::make_unique<RecordingWriter>(*chosen, sizes.buffer, sizes.segment, kRingArchives, kQueueBytes,
                                                          [this](const QString &text) { TellRecordingTrouble(text); },
                                                          std::move(check.ring));
            logWriter->SetLineRate(port ? baudRate : 0); // the recording keeps when its bytes came
            recordingRing = ring;
            recordingNotStored = 0;
            SetFilePanel(ring.Archive(0));
        } catch (const std::bad_alloc &) {
            SetFilePanel(QStringLiteral("Create Save LogFile Failed！"));
        }
    }
    if (logWriter) {
        btnOpenSaveLogFile->setIcon(picture(Recording));
        btnOpenSaveLogFile->setToolTip(QStringLiteral("关闭日志文件"));
    }
}
