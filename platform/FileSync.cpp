// File and folder sync over fsync.
#include "FileSync.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace durable {

bool SyncFolderOf(const QString &path)
{
    // Syncs the containing folder so a newly made or renamed entry survives a crash, not only the
    // file's data.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool SyncOpen(int handle)
{
    return ::fsync(handle) == 0;
}

} // namespace durable
