// Lock files of recording rings and their archives.
#include "RingLock.h"

#include "RecordNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

using recordingtexts::Text;

RingLock::RingLock(RecordingRing ring, recordingtexts::Language language) : ring_(std::move(ring)), language_(language)
{
}

RingLock::~RingLock() = default;

QByteArray RingLock::Note() const
{
    // The note "<pid> <archives> <id>\n" goes into each lock file this ring takes. IdInNote reads
    // field 2 of it, and Take's overlap check reads field 1.
    return QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(ring_.archives()) + ' ' + ring_.id() + '\n';
}

QByteArray RingLock::IdInNote(const QByteArray &note)
{
    // value(2) gives an empty array when the note has fewer than three space-separated fields.
    return note.split(' ').value(2);
}

QString RingLock::HolderText(const QString &lockPath, const QByteArray &holder) const
{
    const QByteArray pid = holder.split(' ').value(0);
    // Strips ".lock" from the lock path. sizeof counts the terminator, hence the minus one, so 5
    // characters are removed.
    const QString archive = lockPath.chopped(int(sizeof(".lock")) - 1);
    return pid.isEmpty() ? Text(Text::ArchiveInUse).arg(archive, lockPath)
                         : Text(Text::ArchiveInUseBy).arg(archive, QString::fromLatin1(pid), lockPath);
}

std::unique_ptr<RingLock> RingLock::Take(const RecordingRing &recordingRing, QString *refusal,
                                         recordingtexts::Language language)
{
    const QString base = recordingRing.base();
    const int zipCount = recordingRing.archives();
    // The object exists before any file is locked, so that Note and the texts use its ring and
    // language. On every refusal path the unique_ptr destroys it, along with any lock it took.
    std::unique_ptr<RingLock> ring(new RingLock(recordingRing, language));
    const auto refuse = [&](const QString &lockPath, const QByteArray &holder) {
        if (refusal)
            *refusal = ring->Text(Text::RingRefused).arg(ring->HolderText(lockPath, holder));
        return nullptr;
    };
    const QString first = recordingRing.Lock();
    QByteArray holder;
    ring->ringLock_ = FileLock::Take(first, ring->Note(), &holder);
    if (!ring->ringLock_) {
        // errno is saved at once, before QFileInfo can change it. If the lock file does not exist
        // afterwards, the failure was in creating it, not another holder.
        const int error = errno;
        if (!QFileInfo::exists(first)) {
            if (refusal)
                *refusal = ring->Text(Text::RingLockNotCreated).arg(first, qt_error_string(error));
            return nullptr;
        }
        return refuse(first, holder);
    }
    // Another recording writing one of this ring's archives now (a ring whose first archive it is).
    for (int j = 1; j < zipCount; ++j) {
        const QString lock = LockPathOf(recordingRing.Archive(j));
        if (FileLock::IsHeld(lock, &holder))
            return refuse(lock, holder);
    }
    // A live ring whose archive NNN this ring's first archive is ("<base>" = "<parent>.NNN").
    static const QRegularExpression numbered(QStringLiteral("^(.+)\\.([0-9]{3})$"));
    const QRegularExpressionMatch match = numbered.match(base);
    // The parent's file name must not be empty, so a base such as "dir/.003" is not read as
    // archive 3 of a nameless ring.
    if (match.hasMatch() && !QFileInfo(match.captured(1)).fileName().isEmpty()) {
        const QString parent = LockPathOf(recordnames::ArchivePath(match.captured(1), 0));
        const int number = match.captured(2).toInt();
        // The parent's ring size is in its note; one that cannot be read is taken to reach.
        const auto reaches = [&] {
            const QList<QByteArray> fields = holder.split(' ');
            // Example: base "scan.003" and a parent note "1234 5 id". Since 3 < 5, archive 3 lies
            // in the parent's live ring and this start is refused; a parent of 3 archives would
            // not reach it.
            return fields.size() < 2 || number < fields[1].toInt();
        };
        // IsHeld runs before reaches, so holder holds the parent's note when it is read. Number 0
        // is never refused here.
        if (number > 0 && FileLock::IsHeld(parent, &holder) && reaches())
            return refuse(parent, holder);
    }
    return ring;
}

bool RingLock::HoldArchive(const QString &archivePath, QString *why)
{
    const QString lock = LockPathOf(archivePath);
    // The first archive is covered by the ring's own lock. Writing it needs no second lock, so the
    // previous archive's lock is let go.
    if (lock == ringLock_->path()) {
        archive_.reset();
        return true;
    }
    if (archive_ && archive_->path() == lock)
        return true;
    // The old archive's lock is released before the new one is taken. At most one archive lock is
    // held besides the ring's, and a failed take leaves none.
    archive_.reset();
    QByteArray holder;
    archive_ = FileLock::Take(lock, Note(), &holder);
    if (!archive_ && why)
        *why = QFileInfo::exists(lock) ? HolderText(lock, holder) : Text(Text::ArchiveLockNotCreated).arg(lock);
    return archive_ != nullptr;
}

bool RingLock::Holds(const QString &lockPath) const
{
    return lockPath == ringLock_->path() || (archive_ && archive_->path() == lockPath);
}

bool RingLock::StillHeld() const
{
    return ringLock_->StillThere() && (!archive_ || archive_->StillThere());
}

bool RingLock::Renew(QString *why, bool *gone)
{
    // The ring's lock is checked first, then the archive's. A null archive lock (writing the first
    // archive) is skipped, as is any lock whose file is still there.
    for (std::unique_ptr<FileLock> *lock : {&ringLock_, &archive_}) {
        if (!*lock || (*lock)->StillThere())
            continue;
        const QString path = (*lock)->path();
        QByteArray holder;
        std::unique_ptr<FileLock> again = FileLock::Take(path, Note(), &holder);
        if (!again) {
            const int error = errno;
            *gone = QFileInfo::exists(path);
            if (why)
                *why = *gone ? HolderText(path, holder) : qt_error_string(error);
            return false;
        }
        *lock = std::move(again);
    }
    return true;
}
