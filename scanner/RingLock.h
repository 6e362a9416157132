// Ownership of a recording ring. Every archive has a lock file beside it ("<archive>.lock"); a
// process that holds the exclusive lock of that file (flock) owns the archive, and only the owner
// creates, appends to, repairs or deletes the archive, its journal and the segment files going
// into it. A recording holds the lock of its ring's first archive for its whole life (that is the
// ring's lock) and, while it writes another archive of the ring, that archive's lock as well. So
// two rings whose names meet (the same base, or one base being another's "<base>.NNN", whose
// first archive is the other's archive NNN) cannot both write a file: the later start is refused,
// and a roll-over into an archive another recording holds is refused too. The lock file holds
// "<pid> <archives> <id>" of its owner, so a refusal names the process, a ring's size can be read
// by the start of an overlapping one, and the repair of a killed ring knows its identity. A lock
// file is removed when its owner lets it go; one left by a killed process is taken over by the
// next that asks (the kernel let its lock go).
#pragma once

#include "FileLock.h"
#include "RecordingRing.h"
#include "RecordingTexts.h"

#include <QString>
#include <memory>

class RingLock {
public:
    static QString LockPathOf(const QString &archivePath) { return RecordingRing::LockOf(archivePath); }

    // Takes ring for this process. Nothing, with refusal set to a text for the user naming the
    // file and the holding process, when another recording holds the ring, one of its archives,
    // or a ring whose archives include this ring's first. The ring's texts (refusals,
    // HoldArchive's and Renew's why) are in language.
    static std::unique_ptr<RingLock> Take(const RecordingRing &ring, QString *refusal,
                                          recordingtexts::Language language = recordingtexts::Language::Chinese);
    // Lets go of the ring (and its archive), removing the lock files.
    ~RingLock();
    RingLock(const RingLock &) = delete;
    RingLock &operator=(const RingLock &) = delete;

    // Makes archivePath, an archive of this ring, the one the ring writes now: its lock is taken
    // (the previous archive's let go) before anything there is created, appended to or deleted.
    // False, with why, when another recording holds it; the ring must then stop.
    bool HoldArchive(const QString &archivePath, QString *why);
    // Whether every lock file this ring holds is still the file locked.
    bool StillHeld() const;
    // Takes again each lock whose file went away (removed with its folder, and the folder made
    // again). False, with why, when that cannot be done now: gone is true when another recording
    // holds it now (the ring must stop; why names it), false when the file cannot be made (no
    // folder yet; why is the system's reason).
    bool Renew(QString *why, bool *gone);
    // Whether this ring holds the lock file at path.
    bool Holds(const QString &lockPath) const;
    // Whether the ring's lock file was left by a recording of the same ring that was killed:
    // then the ring's left-over files are this recording's to repair.
    bool TookOver() const { return ringLock_->foundLeft(); }
    // The identity of the killed recording whose lock file this one took over; empty when not
    // known (none, or a note without one).
    QByteArray TakenOverId() const { return IdInNote(ringLock_->leftNote()); }
    // The ring identity in a lock file's note; empty when it holds none.
    static QByteArray IdInNote(const QByteArray &note);
    const RecordingRing &ring() const { return ring_; }

private:
    RingLock(RecordingRing ring, recordingtexts::Language language);
    QByteArray Note() const;
    // The text that names who holds a lock, from the holder's note.
    QString HolderText(const QString &lockPath, const QByteArray &holder) const;
    QString Text(recordingtexts::Text text) const { return recordingtexts::Form(language_, text); }

    RecordingRing ring_;
    recordingtexts::Language language_;
    std::unique_ptr<FileLock> ringLock_; // the first archive's: for the whole recording
    std::unique_ptr<FileLock> archive_; // the archive written now, when it is not the first
};
