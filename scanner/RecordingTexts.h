// What a recording tells its user, in the two languages of the programs that record: the
// window's Chinese and laserrecord's English. The recording code says what happened and fills
// in the names; the program that runs the recording chooses the language once.
#pragma once

#include <QString>

namespace recordingtexts {

enum class Language { Chinese, English };

enum class Text {
    RingFileExists,     // %1 file of the ring
    FolderMissing,      // %1 folder
    FolderNotWritable,  // %1 folder, %2 the system's reason
    NameTooLong,        // %1 the longest file name the ring would make, %2 its length, %3 the limit
    PathTooLong,        // %1 the longest path the ring would make, %2 its length, %3 the limit
    SegmentNotCreated,  // %1 segment file, %2 the system's reason
    SegmentNotWritten,  // %1 segment file, %2 the system's reason
    SegmentRemoved,     // %1 segment file, %2 bytes it held
    SegmentNotArchived, // %1 segment file, %2 archive, %3 where the segment is kept, %4 the reason
    SegmentNameTaken,   // %1 segment file, %2 the name it is written under instead
    QueueFull,          // %1 bytes the queue holds
};

// The text's form in language, with %1, %2, ... for what the caller fills in with arg().
QString Form(Language language, Text text);

} // namespace recordingtexts
