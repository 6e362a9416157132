// Making what was written to a file stay there: a file's data and a folder's entries flushed to
// the disk, and a file put in another's place in one step, so a crash leaves either the old file
// or the new one whole.
#pragma once

#include <QString>

namespace durable {

// Flushes a file's data, or the entries of the folder a path is in, to the disk.
bool SyncFile(const QString &path);
bool SyncFolderOf(const QString &path);
// Flushes the data of the file open at handle (QFile::handle()) to the disk.
bool SyncOpen(int handle);
// Renames from to to, replacing a file at to in one step; false, with errno, when it cannot.
bool MoveOver(const QString &from, const QString &to);

} // namespace durable
