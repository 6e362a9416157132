// The journal that makes an in-place archive add undoable. Appending writes the new entry over
// the archive's central directory and then a new directory after it, so an add cut short leaves
// an archive without a directory. Before an add touches the archive, the journal beside it
// ("<archive>.journal") takes the archive's tail from the start of its central directory to
// its end, and the segment being added; it is synced before the archive is opened and removed
// once the grown archive is synced. A journal found later means the add may not have finished:
// the archive is put back as it was (the tail written back at its offset, the file cut after
// it; an archive the add was creating is removed) and the segment, still on disk because it is
// deleted only after the journal, can be added again.
// A journal cut short while it was written is told by its checksum: the archive was not touched.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct ArchiveJournal {
    bool newArchive = false; // the add was creating the archive
    int64_t tailOffset = 0;  // where the central directory started
    QByteArray tail;         // the archive's bytes from tailOffset to its end
    QString segmentPath;     // the file being added
    QString entryName;       // under this entry name

    static QString PathFor(const QString &archivePath);
    // Every journal in folder, as the paths of their archives.
    static QStringList ArchivesWithJournalIn(const QString &folder);

    // Writes and syncs the journal of archivePath; false (and error) when it could not.
    bool Write(const QString &archivePath, QString *error) const;
    // The complete journal of archivePath; nothing when there is none or it was cut short.
    static std::optional<ArchiveJournal> Read(const QString &archivePath);
    // Puts the archive back as it was before the add; false (and error) when it could not.
    bool Restore(const QString &archivePath, QString *error) const;
    // Removes the journal of archivePath and syncs its folder.
    static bool Remove(const QString &archivePath);
};

namespace durable {

// Flushes a file's data, or a folder's entries, to the disk.
bool SyncFile(const QString &path);
bool SyncFolderOf(const QString &path);

} // namespace durable
