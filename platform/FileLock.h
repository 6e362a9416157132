// The exclusive advisory lock of one file, with a note of its holder in the file: a process
// that holds it owns whatever the file stands for; another that asks is refused and can read who
// holds it. The kernel lets go of a lock whose process ended (killed, say), so a lock file left
// behind is taken over by the next that asks. Over flock on a descriptor open for reading.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// The exclusive lock of one file, taken without waiting (but for Retry's moment); the file is
// removed when let go.
class FileLock {
public:
    // Retry: a lock held only for a moment (by a start probing it) is waited for, up to a second.
    enum Wait { Retry, NoWait };
    // Takes the lock of path, creating the file when there is none, and writes note into it.
    // Nothing when another process (or another lock in this one) holds it; holder then receives
    // the holder's note (a recording's: "<pid> <archives> <id>"), or an empty text when it cannot be
    // read. Nothing, with an empty holder and the reason in errno, when the file cannot be made.
    static std::unique_ptr<FileLock> Take(const QString &path, const QByteArray &note, QByteArray *holder,
                                          Wait wait = Retry);
    // Whether the lock of an existing path is held now; nothing is created or changed. holder
    // receives the holder's note when it is.
    static bool IsHeld(const QString &path, QByteArray *holder);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    const QString &path() const { return path_; }
    // Whether the file at path is still the one locked: not removed (with its folder, say) or
    // replaced since it was taken.
    bool StillThere() const;
    // Whether the file was there before it was taken: left by an owner that was killed.
    bool foundLeft() const { return foundLeft_; }
    // The note such an owner left in it; empty when there was none.
    const QByteArray &leftNote() const { return leftNote_; }

private:
    FileLock(int fd, QString path, bool foundLeft, QByteArray leftNote)
        : fd_(fd), path_(std::move(path)), foundLeft_(foundLeft), leftNote_(std::move(leftNote))
    {
    }
    int fd_;
    QString path_;
    bool foundLeft_;
    QByteArray leftNote_;
};
