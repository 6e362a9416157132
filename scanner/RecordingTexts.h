// What a recording tells its user, in the two languages of the programs that record: the
// window's Chinese and laserrecord's English. The recording code says what happened and fills
// in the names; the program that runs the recording chooses the language once.
#pragma once

#include <QString>

namespace recordingtexts {

enum class Language { Chinese, English };

enum class Text {
    RingFileExists,     // %1 file of the ring
    RingNameIsArchive,  // %1 the new ring's first archive, %2 the existing ring's name, %3 its first archive
    FolderMissing,      // %1 folder
    FolderNotWritable,  // %1 folder, %2 the system's reason
    NameTooLong,        // %1 the longest file name the ring would make, %2 its length, %3 the limit
    PathTooLong,        // %1 the longest path the ring would make, %2 its length, %3 the limit
    SegmentNotCreated,  // %1 segment file, %2 the system's reason
    SegmentNotWritten,  // %1 segment file, %2 the system's reason
    SegmentRemoved,     // %1 segment file, %2 bytes it held
    SegmentNotArchived, // %1 segment file, %2 archive, %3 where the segment is kept, %4 the reason
    SegmentNameTaken,   // %1 segment file, %2 the name it is written under instead
    SegmentTimeNotSaved, // %1 the segment's time file
    QueueFull,          // %1 bytes the queue holds
    ListSeparator,      // between the items of a list of files

    // Who owns a ring (lock files).
    ArchiveInUse,           // %1 archive, %2 its lock file: another recording holds it
    ArchiveInUseBy,         // %1 archive, %2 the holder's process id, %3 its lock file
    RingRefused,            // %1 ArchiveInUse or ArchiveInUseBy
    RingLockNotCreated,     // %1 the ring's lock file, %2 the system's reason
    ArchiveLockNotCreated,  // %1 an archive's lock file
    RingTaken,              // %1 ArchiveInUse, ArchiveInUseBy or NotRingsFile: the ring stops there
    SegmentKeptAtStop,      // %1 where the last segment is kept
    NotRingsFile,           // %1 a file at one of the ring's names that does not carry its identity
    RingFilesGone,          // %1 lock file or archive of the ring that went away, %2 bytes recorded in what went

    // Repairs when a recording starts.
    JournalLeftAsItIs,      // %1 journal, %2 JournalDamaged or JournalForOtherArchive, %3 archive
    JournalDamaged,         // %1 what is wrong with it
    JournalForOtherArchive, // the journal was written for another archive than the one there now
    NotAJournal,            // %1 the file, %2 what it holds instead, %3 archive
    JournalEmpty,
    JournalForeign,
    JournalChecksumWrong,
    JournalIncomplete,
    JournalOlder,
    AddCompleteJournalStays, // %1 archive, %2 journal
    AddComplete,            // %1 archive, %2 entry
    UndoFailed,             // %1 archive, %2 the reason
    AddUndone,              // %1 archive, %2 what became of the segment (one of the four below)
    UndoneSegmentGone,      // %1 segment file
    UndoneSegmentDiffers,   // %1 segment file, %2 where it is kept
    UndoneSegmentAdded,     // %1 segment file, %2 entry
    UndoneSegmentNotAdded,  // %1 segment file, %2 the reason, %3 where it is kept
    LeftSegmentStored,      // %1 segment file, %2 archive
    LeftSegmentsKept,       // %1 the kept files, joined with ListSeparator

    // An archive that cannot be read because an add to it did not finish.
    ArchiveAddUnderWay,     // %1 the lock file of the recording adding to it
    ArchiveAddCutShort,     // %1 journal
    ArchiveAddNotUndoable,  // %1 journal, %2 why it cannot put the archive back
};

// The text's form in language, with %1, %2, ... for what the caller fills in with arg().
QString Form(Language language, Text text);

} // namespace recordingtexts
