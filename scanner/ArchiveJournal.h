// The journal that makes an in-place archive add undoable and provable. Appending writes the new
// entry over the archive's central directory and then a new directory after it, so an add cut
// short leaves an archive without a directory. Before an add touches the archive, the journal
// beside it ("<archive>.journal") records the archive as it is: the offset of its central
// directory, the size and CRC-32 of the bytes before it (its head: what no add ever touches, so
// they tell the archive the journal was written for however far the add went), the number of
// its entries and the directory's bytes (its tail); and the segment being added (its name
// relative to the journal's folder, its size and CRC) and the entry name. The
// segment is synced before the journal is written; the journal is written under a temporary
// name, synced and only then renamed into place, so a journal on disk is whole and the archive
// untouched until then. It carries a checksum of itself: a journal damaged later is told apart
// from one of ours, and an empty or foreign file under a journal's name is never taken for one.
// The journal is removed once the grown archive is synced.
#pragma once

#include "RecordingTexts.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

class FolderHandle;
struct JournalReading;

struct ArchiveJournal {
    bool newArchive = false; // the add was creating the archive
    int64_t tailOffset = 0;  // where the central directory started: the size of the head
    uint32_t headCrc = 0;    // CRC-32 of the archive's bytes before tailOffset
    int64_t entries = 0;     // entries the archive held
    QByteArray tail;         // the archive's bytes from tailOffset to its end
    QString archiveName;     // the archive's file name
    QString segmentName;     // the file being added, relative to the journal's folder
    QString entryName;       // under this entry name
    QByteArray comment;      // the comment of the archive the add creates (its ring's identity)
    int64_t segmentSize = 0;
    uint32_t segmentCrc = 0;

    static QString PathFor(const QString &archivePath);
    // The temporary name a journal is written under before it is renamed into place.
    static QString PartPathFor(const QString &archivePath);
    // The archives of every file in folder named as a journal ("*.Zip.journal"), whatever it holds.
    static QStringList ArchivesWithJournalIn(const QString &folder);
    // The segment's path: segmentName in the folder of archivePath.
    QString SegmentPath(const QString &archivePath) const;

    // Writes and syncs the journal of the archive named archiveName in the folder open at folder,
    // and nothing in any other folder; false (and error) when it could not.
    bool Write(const FolderHandle &folder, const QString &archiveName, QString *error) const;

    // The journal of archivePath as found on disk; what is wrong with it, in language.
    static JournalReading Read(const QString &archivePath,
                               recordingtexts::Language language = recordingtexts::Language::Chinese);
    // Whether file (open for reading) is the archive the journal was written for: its bytes
    // before the tail are those recorded (their size and CRC-32).
    bool WrittenFor(QFile &file) const;
    // Puts the archive back as it was before the add, only into the archive the journal was
    // written for; false (and error) when it could not or the file at archivePath is not it.
    bool Restore(const QString &archivePath, QString *error) const;
    // The same into archive, open for reading and writing at that file (at archivePath).
    bool Restore(QFile &archive, const QString &archivePath, QString *error) const;
    // Removes the journal of archivePath (of the archive named archiveName in folder) and syncs
    // its folder.
    static bool Remove(const QString &archivePath);
    static bool Remove(const FolderHandle &folder, const QString &archiveName);
};

struct JournalReading {
    enum class Found { Nothing, NotAJournal, Damaged, Whole };
    Found found = Found::Nothing;
    QString why; // for NotAJournal and Damaged
    ArchiveJournal journal;
};
