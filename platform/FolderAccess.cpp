// A folder's access and limits over faccessat and pathconf.
#include "FolderAccess.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace folderaccess {

bool MayMakeFilesIn(const QString &folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

long LongestName(const QString &folder)
{
    return ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
}

long LongestPath(const QString &folder)
{
    return ::pathconf(QFile::encodeName(folder).constData(), _PC_PATH_MAX);
}

} // namespace folderaccess
