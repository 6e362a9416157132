// The advisory lock of a file over flock.
#include "FileLock.h"

#include "FileIdentity.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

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
bool IsFileAt(int fd, const QString &path)
{
    const std::optional<FileIdentity> open = fileidentity::OfOpen(fd);
    const std::optional<FileIdentity> named = fileidentity::Of(path);
    return open && named && open->sameFile(*named);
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
            if (!IsFileAt(fd, path)) {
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
    return IsFileAt(fd_, path_);
}

FileLock::~FileLock()
{
    // Removed while still held, so nobody takes the lock of a file on its way out; only when it
    // is still this lock's file (its folder may have been removed and made again meanwhile, and
    // the name be another recording's lock now).
    const QByteArray name = QFile::encodeName(path_);
    if (IsFileAt(fd_, path_))
        ::unlink(name.constData());
    ::close(fd_);
}
