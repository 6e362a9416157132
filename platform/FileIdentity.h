// What tells one file from another whatever it is named now: the device and the inode it lives
// on, with its size, time of last change and number of names (links), so a file replaced, changed
// or deleted while open can be told.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0; // nanoseconds since the epoch
    int64_t links = 0;      // 0: deleted while open

    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
};

namespace fileidentity {

// The file at path, following links; nothing (errno says why) when there is none.
std::optional<FileIdentity> Of(const QString &path);
// The file open at handle (QFile::handle()); nothing when the handle is not open.
std::optional<FileIdentity> OfOpen(int handle);
// The file name in the folder open at folder (see FolderHandle), following links.
std::optional<FileIdentity> OfIn(int folder, const QString &name);

} // namespace fileidentity
