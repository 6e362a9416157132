// One recording ring as a value: its base (the path the user chose, without its extension), its
// size, the identity made when the ring starts, and every name it owns (archive j, segment k,
// their lock files and journals); every other part derives a ring's names from here. Each archive the ring makes carries the identity in its ZIP
// archive comment ("laser recording ring <id> <name>", name being the base without its folder),
// so the ring tells its own archives from files at its names that are not (a file of the
// user's, another ring's archive, a folder made again); archives made before identities were
// written carry none and are read as ever.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class RecordingRing {
public:
    // The ring of archives archives under the base of chosen, with a new random identity.
    static RecordingRing Start(const QString &chosen, int archives);
    // The ring under base (a path without extension) whose identity is id: not known (empty) for
    // a ring checked before it starts or found on disk.
    static RecordingRing Named(const QString &base, int archives, const QByteArray &id = QByteArray());
    // A new random identity.
    static QByteArray NewId();

    const QString &base() const { return base_; }
    QString name() const;
    int archives() const { return archives_; }
    const QByteArray &id() const { return id_; }

    QString Archive(int j) const;
    QString Segment(int k) const;
    // The lock file of an archive; the ring's lock is its first archive's.
    static QString LockOf(const QString &archivePath) { return archivePath + QStringLiteral(".lock"); }
    QString Lock() const { return LockOf(Archive(0)); }
    // The journal of an archive's add, and the temporary name it is written under first.
    static QString JournalOf(const QString &archivePath) { return archivePath + QStringLiteral(".journal"); }
    static QString JournalPartOf(const QString &archivePath) { return JournalOf(archivePath) + QStringLiteral(".part"); }
    QString Journal(int j) const { return JournalOf(Archive(j)); }

    // Every file the ring creates, overwrites or deletes: its archives, their journals, its
    // segment files.
    QStringList Files() const;
    // The first of Files() that exists; empty when none does.
    QString FirstFileOnDisk() const;
    // The ring's archives that exist (whatever its size), by number.
    QStringList ArchivesOnDisk() const;
    // Whether a journal of any of the ring's archives exists (whatever its size).
    bool JournalOnDisk() const;

    // The archive comment that names this ring.
    QByteArray Comment() const;

    // The ring an archive names in its comment: its id and name.
    struct Identity {
        QByteArray id;
        QString name;
    };
    // What the archive at path says of its ring: nothing when it carries no identity (no such
    // file, not a ZIP archive, or an archive without one). Reads only the archive's end.
    static std::optional<Identity> IdentityOf(const QString &archivePath);
    // Whether the archive at path carries this ring's identity.
    bool Owns(const QString &archivePath) const;

private:
    RecordingRing(QString base, int archives, QByteArray id)
        : base_(std::move(base)), archives_(archives), id_(std::move(id))
    {
    }
    QString base_;
    int archives_;
    QByteArray id_;
};
