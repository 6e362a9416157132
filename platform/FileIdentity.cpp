// A file's identity over stat and fstat.
#include "FileIdentity.h"

#include <QFile>
#include <sys/stat.h>

namespace fileidentity {

namespace {

FileIdentity From(const struct stat &info)
{
    // The modification time becomes one nanosecond count: 2 s and 5 ns give 2000000005.
    return {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
            int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, int64_t(info.st_nlink)};
}

} // namespace

std::optional<FileIdentity> Of(const QString &path)
{
    struct stat info = {};
    // stat follows symbolic links and leaves errno set on failure.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return From(info);
}

std::optional<FileIdentity> OfOpen(int handle)
{
    struct stat info = {};
    if (::fstat(handle, &info) != 0)
        return std::nullopt;
    return From(info);
}

std::optional<FileIdentity> OfIn(int folder, const QString &name)
{
    struct stat info = {};
    // A relative name resolves against the open folder handle, not the folder's current path;
    // flags 0 follows links.
    if (::fstatat(folder, QFile::encodeName(name).constData(), &info, 0) != 0)
        return std::nullopt;
    return From(info);
}

} // namespace fileidentity
