// Repair of interrupted recordings when a recording starts.
#include "RecordingRecovery.h"

#include "ArchiveJournal.h"
#include "RecordNames.h"
#include "RingLock.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace recordingrecovery {

namespace {

using recordingtexts::Form;
using recordingtexts::Language;
using recordingtexts::Text;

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
    hold.lock = FileLock::Take(lockPath, QByteArray::number(QCoreApplication::applicationPid()) + " 0\n", nullptr,
                               FileLock::NoWait);
    hold.mayRepair = hold.lock != nullptr;
    return hold;
}

QString KeepAside(const QString &segment)
{
    const QString kept = recordnames::FreeName(segment, recordnames::kKeptMark);
    return QFile::rename(segment, kept) ? kept : segment;
}

QString LeftAsItIs(Language language, const QString &journal, const QString &archive, const QString &why)
{
    return Form(language, Text::JournalLeftAsItIs).arg(journal, why, archive);
}

QString RecoverJournal(const QString &archive, Language language)
{
    const QString journalPath = ArchiveJournal::PathFor(archive);
    const JournalReading reading = ArchiveJournal::Read(archive, language);
    if (reading.found == JournalReading::Found::NotAJournal)
        return Form(language, Text::NotAJournal).arg(journalPath, reading.why, archive);
    if (reading.found == JournalReading::Found::Damaged)
        return LeftAsItIs(language, journalPath, archive, Form(language, Text::JournalDamaged).arg(reading.why));
    if (reading.found == JournalReading::Found::Nothing)
        return QString();
    const ArchiveJournal &journal = reading.journal;
    const QString segment = journal.SegmentPath(archive);
    const ziparchive::AddState state = journal.archiveName == QFileInfo(archive).fileName()
                                           ? ziparchive::ExamineAdd(archive, journal)
                                           : ziparchive::AddState::Unknown;
    if (state == ziparchive::AddState::Unknown)
        return LeftAsItIs(language, journalPath, archive, Form(language, Text::JournalForOtherArchive));
    if (state == ziparchive::AddState::Complete) {
        if (!ArchiveJournal::Remove(archive))
            return Form(language, Text::AddCompleteJournalStays).arg(archive, journalPath);
        QFile::remove(segment);
        return Form(language, Text::AddComplete).arg(archive, journal.entryName);
    }
    QString error;
    if (!journal.Restore(archive, &error) || !ArchiveJournal::Remove(archive))
        return Form(language, Text::UndoFailed).arg(archive, error.isEmpty() ? journalPath : error);
    const auto restored = [&](const QString &segmentText) {
        return Form(language, Text::AddUndone).arg(archive, segmentText);
    };
    if (!QFileInfo::exists(segment))
        return restored(Form(language, Text::UndoneSegmentGone).arg(segment));
    int64_t size = 0;
    uint32_t crc = 0;
    if (!ziparchive::FileChecksum(segment, &size, &crc) || size != journal.segmentSize || crc != journal.segmentCrc)
        return restored(Form(language, Text::UndoneSegmentDiffers).arg(segment, KeepAside(segment)));
    if (ziparchive::AddFile(archive, segment, journal.entryName, &error, nullptr, journal.comment)) {
        QFile::remove(segment);
        return restored(Form(language, Text::UndoneSegmentAdded).arg(segment, journal.entryName));
    }
    return restored(Form(language, Text::UndoneSegmentNotAdded).arg(segment, error, KeepAside(segment)));
}

// The archive of the ring that segment k was going into when its recording ended: archive 0
// when the ring has none yet and k is 0; otherwise the one archive whose entries are exactly
// those before k. Empty when that cannot be told.
QString ArchiveFor(const RecordingRing &ring, int k, const QStringList &archives)
{
    if (k == 0)
        return archives.isEmpty() ? ring.Archive(0) : QString();
    const QString before = QFileInfo(ring.Segment(k - 1)).fileName();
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

// The segment files of a ring whose recording ended without finishing them; the repair holds
// the ring's lock.
QStringList RecoverSegments(const RecordingRing &ring, const RingLock *own, Language language)
{
    QStringList texts, kept;
    // A journal the repair left for the user may name one of them: all stay as they are.
    if (ring.JournalOnDisk())
        return texts;
    for (int k = 0; k < recordnames::kSegmentsPerArchive; ++k) {
        const QString segment = ring.Segment(k);
        if (!QFileInfo(segment).isFile())
            continue;
        const QString entry = QFileInfo(segment).fileName();
        int64_t size = 0;
        uint32_t crc = 0;
        if (!ziparchive::FileChecksum(segment, &size, &crc))
            continue;
        const QStringList archives = ring.ArchivesOnDisk();
        const bool whole = size == 0 || std::any_of(archives.begin(), archives.end(), [&](const QString &archive) {
                               return ziparchive::HoldsEntry(archive, entry, size, crc);
                           });
        if (whole) {
            QFile::remove(segment); // already in its archive, or no byte at all
            continue;
        }
        const QString archive = ArchiveFor(ring, k, archives);
        const Hold hold = archive.isEmpty() ? Hold{} : TakeForRepair(RecordingRing::LockOf(archive), own, ring.Lock());
        QString error;
        if (hold.mayRepair && !QFileInfo::exists(RecordingRing::JournalOf(archive))
            && ziparchive::AddFile(archive, segment, entry, &error, nullptr, ring.Comment())) {
            QFile::remove(segment);
            texts << Form(language, Text::LeftSegmentStored).arg(segment, archive);
            continue;
        }
        kept << KeepAside(segment);
    }
    if (!kept.isEmpty())
        texts << Form(language, Text::LeftSegmentsKept).arg(kept.join(Form(language, Text::ListSeparator)));
    return texts;
}

} // namespace

QStringList RecoverFolder(const QString &folder, const RingLock *own, Language language)
{
    QStringList texts;
    const QDir dir(folder);
    // Taken before the journals are seen to, whose repair lets go of (and removes) lock files.
    const QStringList ringLocks = dir.entryList({QStringLiteral("*.Zip.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &archive : ArchiveJournal::ArchivesWithJournalIn(folder)) {
        const Hold hold = TakeForRepair(RecordingRing::LockOf(archive), own);
        if (!hold.mayRepair)
            continue; // a live recording's add
        const QString text = RecoverJournal(archive, language);
        if (!text.isEmpty())
            texts << text;
    }
    // A journal cut short while it was written under its temporary name: the archive was not touched.
    for (const QString &name : dir.entryList({QStringLiteral("*.Zip.journal.part")}, QDir::Files | QDir::Hidden)) {
        const QString archive = dir.filePath(name.chopped(int(sizeof(".journal.part")) - 1));
        const Hold hold = TakeForRepair(RecordingRing::LockOf(archive), own);
        if (hold.mayRepair)
            QFile::remove(RecordingRing::JournalPartOf(archive));
    }
    // Rings whose recording was killed: their lock files stay behind, and no one holds them.
    for (const QString &name : ringLocks) {
        const QString base = recordnames::RemoveExtension(dir.filePath(name.chopped(int(sizeof(".lock")) - 1)));
        const QString lockPath = RecordingRing::Named(base, 0).Lock();
        if (own && own->Holds(lockPath) && !own->TookOver())
            continue; // made by this start: files of its names are not its leftovers
        const Hold hold = TakeForRepair(lockPath, own);
        if (!hold.mayRepair)
            continue;
        // The killed recording's identity is in the note of its lock file, which this start or
        // the repair took over; an archive the repair makes for the ring carries it (or, when the
        // note holds none, a new one: such an archive is the ring's only one).
        const QByteArray id = hold.lock ? RingLock::IdInNote(hold.lock->leftNote()) : own->TakenOverId();
        texts << RecoverSegments(RecordingRing::Named(base, 0, id.isEmpty() ? RecordingRing::NewId() : id), own, language);
    }
    return texts;
}

} // namespace recordingrecovery
