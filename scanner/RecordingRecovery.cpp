// Repair of interrupted recordings when a recording starts.
#include "RecordingRecovery.h"

#include "ArchiveJournal.h"
#include "RecordNames.h"
#include "RingLock.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

namespace recordingrecovery {

namespace {

// The lock of lockPath for the repair: nothing when a live recording holds it. Owned by own
// already when own holds it (then nothing is taken, but repairing may go on).
struct Hold {
    bool mayRepair = false;
    std::unique_ptr<FileLock> lock;
};

Hold TakeForRepair(const QString &lockPath, const RingLock *own, const QString &held = QString())
{
    Hold hold;
    if ((own && own->Holds(lockPath)) || lockPath == held) {
        hold.mayRepair = true;
        return hold;
    }
    hold.lock = FileLock::Take(lockPath, QByteArray::number(qint64(::getpid())) + " 0\n", nullptr, FileLock::NoWait);
    hold.mayRepair = hold.lock != nullptr;
    return hold;
}

QString KeepAside(const QString &segment)
{
    const QString kept = recordnames::FreeName(segment, recordnames::kKeptMark);
    return QFile::rename(segment, kept) ? kept : segment;
}

QString LeftAsItIs(const QString &journal, const QString &archive, const QString &why)
{
    return QStringLiteral("%1 %2，无法判断 %3 的上次添加进行到哪一步：两个文件都未改动，也没有删除任何文件。"
                          "请保留这两个文件，用 unzip -t 检查 %3；确认压缩文件完好后再将 %1 移走。")
        .arg(journal, why, archive);
}

QString RecoverJournal(const QString &archive)
{
    const QString journalPath = ArchiveJournal::PathFor(archive);
    const JournalReading reading = ArchiveJournal::Read(archive);
    if (reading.found == JournalReading::Found::NotAJournal)
        return QStringLiteral("%1 不是记录程序的日志文件（%2），已原样保留，%3 未改动。若不需要此文件，请将其移走。")
            .arg(journalPath, reading.why, archive);
    if (reading.found == JournalReading::Found::Damaged)
        return LeftAsItIs(journalPath, archive, QStringLiteral("已损坏（%1）").arg(reading.why));
    if (reading.found == JournalReading::Found::Nothing)
        return QString();
    const ArchiveJournal &journal = reading.journal;
    const QString segment = journal.SegmentPath(archive);
    const ziparchive::AddState state = journal.archiveName == QFileInfo(archive).fileName()
                                           ? ziparchive::ExamineAdd(archive, journal)
                                           : ziparchive::AddState::Unknown;
    if (state == ziparchive::AddState::Unknown)
        return LeftAsItIs(journalPath, archive, QStringLiteral("所记录的不是现在的压缩文件（压缩文件已被替换，或日志是从别处复制或移来的）"));
    if (state == ziparchive::AddState::Complete) {
        if (!ArchiveJournal::Remove(archive))
            return QStringLiteral("%1 的上次添加已完成，但 %2 无法删除。").arg(archive, journalPath);
        QFile::remove(segment);
        return QStringLiteral("%1 的上次添加已完成（%2 已完整存入），已删除多余的日志和段文件。").arg(archive, journal.entryName);
    }
    QString error;
    if (!journal.Restore(archive, &error) || !ArchiveJournal::Remove(archive))
        return QStringLiteral("%1 的上次添加未完成，恢复失败：%2").arg(archive, error.isEmpty() ? journalPath : error);
    const QString restored = QStringLiteral("%1 的上次添加未完成，已恢复到最后一次完整的状态。").arg(archive);
    if (!QFileInfo::exists(segment))
        return restored + QStringLiteral("段文件 %1 已不存在。").arg(segment);
    int64_t size = 0;
    uint32_t crc = 0;
    if (!ziparchive::FileChecksum(segment, &size, &crc) || size != journal.segmentSize || crc != journal.segmentCrc)
        return restored + QStringLiteral("%1 与日志所记录的内容不同，未存入，已保留在磁盘上：%2").arg(segment, KeepAside(segment));
    if (ziparchive::AddFile(archive, segment, journal.entryName, &error)) {
        QFile::remove(segment);
        return restored + QStringLiteral("%1 已重新存入（%2）。").arg(segment, journal.entryName);
    }
    return restored + QStringLiteral("%1 未能存入（%2），已保留在磁盘上：%3").arg(segment, error, KeepAside(segment));
}

// The archives of the ring under base that exist, by number.
QStringList ArchivesOf(const QString &base)
{
    QStringList archives;
    const QFileInfo info(base);
    const QDir dir = info.dir();
    const QString name = info.fileName();
    for (const QString &file : dir.entryList({name + QStringLiteral(".Zip"), name + QStringLiteral(".[0-9][0-9][0-9].Zip")},
                                             QDir::Files, QDir::Name))
        archives << dir.filePath(file);
    return archives;
}

// The archive of the ring that segment k was going into when its recording ended: archive 0
// when the ring has none yet and k is 0; otherwise the one archive whose entries are exactly
// those before k. Empty when that cannot be told.
QString ArchiveFor(const QString &base, int k, const QStringList &archives)
{
    if (k == 0)
        return archives.isEmpty() ? recordnames::ArchivePath(base, 0) : QString();
    const QString before = QFileInfo(recordnames::SegmentPath(base, k - 1)).fileName();
    QString found;
    for (const QString &archive : archives) {
        const QStringList names = ziparchive::EntryNames(archive);
        if (names.size() == k && names.last() == before) {
            if (!found.isEmpty())
                return QString();
            found = archive;
        }
    }
    return found;
}

// The segment files of a ring whose recording ended without finishing them; held: the ring's
// lock, taken by the repair.
QStringList RecoverSegments(const QString &base, const RingLock *own, const QString &held)
{
    QStringList texts, kept;
    // A journal the repair left for the user may name one of them: all stay as they are.
    const QString name = QFileInfo(base).fileName();
    if (!QFileInfo(base).dir().entryList({name + QStringLiteral(".Zip.journal"), name + QStringLiteral(".[0-9][0-9][0-9].Zip.journal")},
                                         QDir::Files | QDir::Hidden).isEmpty())
        return texts;
    for (int k = 0; k < recordnames::kSegmentsPerArchive; ++k) {
        const QString segment = recordnames::SegmentPath(base, k);
        if (!QFileInfo(segment).isFile())
            continue;
        const QString entry = QFileInfo(segment).fileName();
        int64_t size = 0;
        uint32_t crc = 0;
        if (!ziparchive::FileChecksum(segment, &size, &crc))
            continue;
        const QStringList archives = ArchivesOf(base);
        const bool whole = size == 0 || std::any_of(archives.begin(), archives.end(), [&](const QString &archive) {
                               return ziparchive::HoldsEntry(archive, entry, size, crc);
                           });
        if (whole) {
            QFile::remove(segment); // already in its archive, or no byte at all
            continue;
        }
        const QString archive = ArchiveFor(base, k, archives);
        const Hold hold = archive.isEmpty() ? Hold{} : TakeForRepair(RingLock::LockPathOf(archive), own, held);
        QString error;
        if (hold.mayRepair && !QFileInfo::exists(ArchiveJournal::PathFor(archive))
            && ziparchive::AddFile(archive, segment, entry, &error)) {
            QFile::remove(segment);
            texts << QStringLiteral("上次记录中断时留下的 %1 已存入 %2。").arg(segment, archive);
            continue;
        }
        kept << KeepAside(segment);
    }
    if (!kept.isEmpty())
        texts << QStringLiteral("上次记录中断时留下的段文件无法确定所属的压缩文件，已保留在磁盘上：%1").arg(kept.join(QStringLiteral("，")));
    return texts;
}

} // namespace

QStringList RecoverFolder(const QString &folder, const RingLock *own)
{
    QStringList texts;
    const QDir dir(folder);
    // Taken before the journals are seen to, whose repair lets go of (and removes) lock files.
    const QStringList ringLocks = dir.entryList({QStringLiteral("*.Zip.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &archive : ArchiveJournal::ArchivesWithJournalIn(folder)) {
        const Hold hold = TakeForRepair(RingLock::LockPathOf(archive), own);
        if (!hold.mayRepair)
            continue; // a live recording's add
        const QString text = RecoverJournal(archive);
        if (!text.isEmpty())
            texts << text;
    }
    // A journal cut short while it was written under its temporary name: the archive was not touched.
    for (const QString &name : dir.entryList({QStringLiteral("*.Zip.journal.part")}, QDir::Files | QDir::Hidden)) {
        const QString archive = dir.filePath(name.chopped(int(sizeof(".journal.part")) - 1));
        const Hold hold = TakeForRepair(RingLock::LockPathOf(archive), own);
        if (hold.mayRepair)
            QFile::remove(ArchiveJournal::PartPathFor(archive));
    }
    // Rings whose recording was killed: their lock files stay behind, and no one holds them.
    for (const QString &name : ringLocks) {
        const QString archive = dir.filePath(name.chopped(int(sizeof(".lock")) - 1));
        const QString lockPath = RingLock::LockPathOf(archive);
        if (own && own->Holds(lockPath) && !own->TookOver())
            continue; // made by this start: files of its names are not its leftovers
        const Hold hold = TakeForRepair(lockPath, own);
        if (hold.mayRepair)
            texts << RecoverSegments(recordnames::RemoveExtension(archive), own, RingLock::LockPathOf(archive));
    }
    return texts;
}

} // namespace recordingrecovery
