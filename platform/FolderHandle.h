// A folder opened once, whose files are then reached through it rather than by path: names made,
// opened, renamed and removed through it stay in that very folder, even when its path is removed
// and made again meanwhile (nothing can be made in a removed folder, so such a step fails instead
// of landing in the new one).
#pragma once

#include "FileIdentity.h"

#include <QString>
#include <optional>

class FolderHandle {
public:
    // The folder at path; isOpen() false (errno says why) when it cannot be opened.
    explicit FolderHandle(const QString &path);
    ~FolderHandle();
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    bool isOpen() const { return handle_ >= 0; }
    // Whether the folder still has its name (was not removed since it was opened).
    bool StillThere() const;

    // Opens the file name of the folder for reading and writing: only a file already there, or
    // with create only a new file made now. The handle belongs to the caller (QFile::open with
    // AutoCloseHandle); -1, with errno, when it cannot be opened.
    int OpenFile(const QString &name, bool create) const;
    // Renames from to to within the folder, replacing a file at to in one step.
    bool Rename(const QString &from, const QString &to) const;
    bool Remove(const QString &name) const;
    // Flushes the folder's entries to the disk.
    bool Sync() const;
    // The file named name in the folder; nothing when there is none.
    std::optional<FileIdentity> Identity(const QString &name) const;

private:
    int handle_ = -1;
};
