// Repair of interrupted archive adds when a recording starts.
#include "RecordingRecovery.h"

#include "ArchiveJournal.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>

namespace recordingrecovery {

namespace {

QString RecoverOne(const QString &archive)
{
    QString segment, entry, error;
    if (!ziparchive::RecoverArchive(archive, &segment, &entry, &error))
        return QStringLiteral("%1 的上次添加未完成，恢复失败：%2").arg(archive, error);
    const QString restored = QStringLiteral("%1 的上次添加未完成，已恢复到最后一次完整的状态。").arg(archive);
    if (segment.isEmpty() || !QFileInfo::exists(segment))
        return restored;
    if (ziparchive::AddFile(archive, segment, entry, &error)) {
        QFile::remove(segment);
        return restored + QStringLiteral("%1 已重新存入（%2）。").arg(segment, entry);
    }
    const QString kept = recordnames::FreeName(segment, recordnames::kKeptMark);
    const QString where = QFile::rename(segment, kept) ? kept : segment;
    return restored + QStringLiteral("%1 未能存入（%2），已保留在磁盘上：%3").arg(segment, error, where);
}

} // namespace

QStringList RecoverFolder(const QString &folder)
{
    QStringList texts;
    for (const QString &archive : ArchiveJournal::ArchivesWithJournalIn(folder))
        texts << RecoverOne(archive);
    return texts;
}

} // namespace recordingrecovery
