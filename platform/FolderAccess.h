// What a folder allows before anything is made in it: whether this process may make files
// there, and the longest name and path its file system takes.
#pragma once

#include <QString>

namespace folderaccess {

// Whether this process (by its effective user and groups) may make files in folder; false, with
// errno, when it may not.
bool MayMakeFilesIn(const QString &folder);
// The longest file name, in bytes, the folder's file system takes; 0 or less when it sets none
// or cannot tell.
long LongestName(const QString &folder);
// The longest path, in bytes and counting a terminating zero, that the system takes in the
// folder; 0 or less when it sets none or cannot tell.
long LongestPath(const QString &folder);

} // namespace folderaccess
