// Making what was written to a file stay there: an open file's data and a folder's entries
// flushed to the disk.
#pragma once

#include <QString>

namespace durable {

// Flushes the entries of the folder a path is in to the disk.
bool SyncFolderOf(const QString &path);
// Flushes the data of the file open at handle (QFile::handle()) to the disk.
bool SyncOpen(int handle);

} // namespace durable
