// Lock files of recording rings and their archives.
#include "RingLock.h"

#include "RecordNames.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using recordingtexts::Text;

namespace {

// A start probing a lock holds it for a moment: a take that meets it tries again for this long
// before it takes the lock for held by an owner.
constexpr auto kTakeRetry = std::chrono::milliseconds(1000);
constexpr auto kTakeStep = std::chrono::milliseconds(10);

QByteArray ReadNote(int fd)
{
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? QByteArray(text, int(n)).trimmed() : QByteArray();
}

// The holder's note of a held lock; an owner that took the lock a moment ago may not have
// written it yet, so an empty note is read again for a while.
QByteArray ReadHolder(int fd)
{
    QByteArray note = ReadNote(fd);
    for (auto waited = std::chrono::milliseconds(0); note.isEmpty() && waited < kTakeRetry; waited += kTakeStep) {
        std::this_thread::sleep_for(kTakeStep);
        note = ReadNote(fd);
    }
    return note;
}

// Whether fd is still the file at path: a lock taken on a file its owner removed meanwhile
// is worth nothing.
bool IsFileAt(int fd, const QByteArray &path)
{
    struct stat open = {}, named = {};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

} // namespace

std::unique_ptr<FileLock> FileLock::Take(const QString &path, const QByteArray &note, QByteArray *holder, Wait wait)
{
    const QByteArray name = QFile::encodeName(path);
    const auto until = std::chrono::steady_clock::now() + (wait == Retry ? kTakeRetry : std::chrono::milliseconds(0));
    for (;;) {
        const bool existed = ::access(name.constData(), F_OK) == 0;
        if (!existed) {
            const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (made < 0) {
                if (holder)
                    *holder = QByteArray();
                return nullptr; // errno says why
            }
            ::close(made);
        }
        // The lock is held through a descriptor open for reading only: a lock file open for
        // writing would keep its file system from being made read-only. (It also locks a lock
        // file left by another user.)
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // removed by its owner as it let go: the next file is the lock
            if (holder)
                *holder = QByteArray();
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!IsFileAt(fd, name)) {
                ::close(fd); // removed by its owner as it let go: the next file is the lock
                continue;
            }
            const QByteArray left = existed ? ReadNote(fd) : QByteArray();
            const int writer = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            if (writer < 0 || ::ftruncate(writer, 0) != 0
                || ::pwrite(writer, note.constData(), size_t(note.size()), 0) != note.size()) {
                // The lock holds all the same; only the holder's name cannot be told.
            }
            if (writer >= 0)
                ::close(writer);
            return std::unique_ptr<FileLock>(new FileLock(fd, path, existed, left));
        }
        const bool busy = errno == EWOULDBLOCK;
        if (!busy || std::chrono::steady_clock::now() >= until) {
            if (holder)
                *holder = busy ? ReadHolder(fd) : QByteArray();
            ::close(fd);
            return nullptr;
        }
        ::close(fd);
        std::this_thread::sleep_for(kTakeStep);
    }
}

bool FileLock::IsHeld(const QString &path, QByteArray *holder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (held && holder)
        *holder = ReadHolder(fd);
    ::close(fd); // lets go of the shared lock, if it was taken
    return held;
}

bool FileLock::StillThere() const
{
    return IsFileAt(fd_, QFile::encodeName(path_));
}

FileLock::~FileLock()
{
    // Removed while still held, so nobody takes the lock of a file on its way out; only when it
    // is still this lock's file (its folder may have been removed and made again meanwhile, and
    // the name be another recording's lock now).
    const QByteArray name = QFile::encodeName(path_);
    if (IsFileAt(fd_, name))
        ::unlink(name.constData());
    ::close(fd_);
}

RingLock::RingLock(RecordingRing ring, recordingtexts::Language language) : ring_(std::move(ring)), language_(language)
{
}

RingLock::~RingLock() = default;

QByteArray RingLock::Note() const
{
    return QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(ring_.archives()) + ' ' + ring_.id() + '\n';
}

QByteArray RingLock::IdInNote(const QByteArray &note)
{
    return note.split(' ').value(2);
}

QString RingLock::HolderText(const QString &lockPath, const QByteArray &holder) const
{
    const QByteArray pid = holder.split(' ').value(0);
    const QString archive = lockPath.chopped(int(sizeof(".lock")) - 1);
    return pid.isEmpty() ? Text(Text::ArchiveInUse).arg(archive, lockPath)
                         : Text(Text::ArchiveInUseBy).arg(archive, QString::fromLatin1(pid), lockPath);
}

std::unique_ptr<RingLock> RingLock::Take(const RecordingRing &recordingRing, QString *refusal,
                                         recordingtexts::Language language)
{
    const QString base = recordingRing.base();
    const int zipCount = recordingRing.archives();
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
    if (match.hasMatch() && !QFileInfo(match.captured(1)).fileName().isEmpty()) {
        const QString parent = LockPathOf(recordnames::ArchivePath(match.captured(1), 0));
        const int number = match.captured(2).toInt();
        // The parent's ring size is in its note; one that cannot be read is taken to reach.
        const auto reaches = [&] {
            const QList<QByteArray> fields = holder.split(' ');
            return fields.size() < 2 || number < fields[1].toInt();
        };
        if (number > 0 && FileLock::IsHeld(parent, &holder) && reaches())
            return refuse(parent, holder);
    }
    return ring;
}

bool RingLock::HoldArchive(const QString &archivePath, QString *why)
{
    const QString lock = LockPathOf(archivePath);
    if (lock == ringLock_->path()) {
        archive_.reset();
        return true;
    }
    if (archive_ && archive_->path() == lock)
        return true;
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
