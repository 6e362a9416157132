// Names of the files a recording consists of: the base path taken from the name the user chose,
// the numbered segment files and the ring of archives, and extension changes of a path.
#pragma once

#include <QString>
#include <QStringList>

namespace recordnames {

// The path with its extension removed: the part of the file name from its last dot on. A file
// name without a dot is kept whole; dots in folder names do not count.
QString RemoveExtension(const QString &path);
// The path with its extension replaced by ext (which starts with a dot), or ext appended when
// the file name has no extension.
QString ChangeExtension(const QString &path, const QString &ext);

// Segment file k (0..99) of a recording: base + ".000" .. base + ".099".
QString SegmentPath(const QString &base, int k);
// Archive j of the ring: base + ".Zip" for 0, base + ".001.Zip" .. for 1 and up.
QString ArchivePath(const QString &base, int j);

constexpr int kSegmentsPerArchive = 100;

// Marks of file names the ring never uses: a segment kept on disk because it could not be
// archived, and a segment written beside a file that took its name.
inline const QString kKeptMark = QStringLiteral(".kept");
inline const QString kTakenMark = QStringLiteral(".rec");
// path + mark, or path + mark + 2, 3, ...: the first that names no file.
QString FreeName(const QString &path, const QString &mark);

} // namespace recordnames
