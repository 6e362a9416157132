// A folder handle over openat, renameat, unlinkat and fstatat.
#include "FolderHandle.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Name(const QString &name)
{
    return QFile::encodeName(name);
}

} // namespace

// A failed open leaves handle_ at -1, which the destructor skips.
FolderHandle::FolderHandle(const QString &path)
    : handle_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

FolderHandle::~FolderHandle()
{
    if (handle_ >= 0)
        ::close(handle_);
}

bool FolderHandle::StillThere() const
{
    const auto now = fileidentity::OfOpen(handle_);
    // A folder removed while open keeps its handle but has zero links, which fstat reports.
    return now && now->links > 0;
}

int FolderHandle::OpenFile(const QString &name, bool create) const
{
    // With create, O_EXCL makes the open fail when the name already exists instead of reusing that
    // file.
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    return ::openat(handle_, Name(name).constData(), flags, 0644);
}

bool FolderHandle::Rename(const QString &from, const QString &to) const
{
    // Both names are taken in the same folder, so the rename replaces to in one step.
    return ::renameat(handle_, Name(from).constData(), handle_, Name(to).constData()) == 0;
}

bool FolderHandle::Remove(const QString &name) const
{
    return ::unlinkat(handle_, Name(name).constData(), 0) == 0;
}

bool FolderHandle::Sync() const
{
    return ::fsync(handle_) == 0;
}

std::optional<FileIdentity> FolderHandle::Identity(const QString &name) const
{
    return fileidentity::OfIn(handle_, name);
}
