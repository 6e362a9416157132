// Reasons for a port that cannot be opened, and who holds a busy one.
#include "PortOpenFailure.h"

#include "SerialDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace portopen {

namespace {

QString ProcessName(const QString &pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("pid %1").arg(pid) : QStringLiteral("pid %1 (%2)").arg(pid, name);
}

// The pid of the process whose flock is on the file with this device and inode number; lines
// of /proc/locks read "1: FLOCK  ADVISORY  WRITE 4711 00:05:1234 0 EOF" (device in hex).
QString LockHolder(const struct stat &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(file.st_ino);
    QTextStream in(&locks);
    for (QString line; in.readLineInto(&line);) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() >= 6 && fields[1] == QStringLiteral("FLOCK") && fields[5] == wanted)
            return fields[4];
    }
    return QString();
}

// Whether the process has the pseudo terminal master of /dev/pts/<index> open (its fdinfo names
// the terminal's index): it is the device's other end (a simulator, socat), not a program on
// the port. masterFds are its descriptors that are a pseudo terminal master.
bool HoldsMasterOf(const QString &pid, const std::vector<std::string> &masterFds, const QString &index)
{
    static const QRegularExpression ttyIndex(QStringLiteral("^tty-index:\\s*(\\d+)$"), QRegularExpression::MultilineOption);
    for (const std::string &fd : masterFds) {
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, QString::fromStdString(fd)));
        if (info.open(QIODevice::ReadOnly) && ttyIndex.match(QString::fromLatin1(info.readAll())).captured(1) == index)
            return true;
    }
    return false;
}

bool IsNumber(const char *name)
{
    return *name && std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; });
}

// The processes, among those this user may look into, other than this one with the device (or
// file) open (for a pseudo terminal, not counting the one at its other end). Each descriptor is
// looked at with one stat of its /proc entry, which names the open file itself; processes that
// cannot be read are skipped.
QStringList OpenersOf(const QString &canonical, const struct stat &device)
{
    const QString ptsPrefix = QStringLiteral("/dev/pts/");
    const QString ptsIndex = canonical.startsWith(ptsPrefix) ? canonical.mid(ptsPrefix.size()) : QString();
    const dev_t ptmx = makedev(5, 2);
    const std::string self = std::to_string(::getpid());
    QStringList openers;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return openers;
    while (const dirent *process = ::readdir(proc)) {
        if (!IsNumber(process->d_name) || self == process->d_name)
            continue;
        DIR *fds = ::opendir(("/proc/" + std::string(process->d_name) + "/fd").c_str());
        if (!fds)
            continue;
        bool opened = false;
        std::vector<std::string> masterFds;
        while (const dirent *fd = ::readdir(fds)) {
            struct stat file = {};
            if (!IsNumber(fd->d_name) || ::fstatat(::dirfd(fds), fd->d_name, &file, 0) != 0)
                continue;
            const bool character = S_ISCHR(file.st_mode);
            opened = opened || (S_ISCHR(device.st_mode) ? character && file.st_rdev == device.st_rdev
                                                        : file.st_dev == device.st_dev && file.st_ino == device.st_ino);
            if (character && file.st_rdev == ptmx)
                masterFds.push_back(fd->d_name);
        }
        ::closedir(fds);
        const QString pid = QString::fromLatin1(process->d_name);
        if (opened && (ptsIndex.isEmpty() || !HoldsMasterOf(pid, masterFds, ptsIndex)))
            openers << pid;
    }
    ::closedir(proc);
    return openers;
}

QString CanonicalDevice(const QString &device, struct stat &file)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &file) != 0)
        return QString();
    return canonical;
}

} // namespace

QString DeviceHolder(const QString &device)
{
    struct stat file = {};
    const QString canonical = CanonicalDevice(device, file);
    if (canonical.isEmpty())
        return QString();
    QString pid = LockHolder(file);
    if (pid.isEmpty()) {
        const QStringList openers = OpenersOf(canonical, file);
        pid = openers.isEmpty() ? QString() : openers.first();
    }
    return pid.isEmpty() ? QString() : ProcessName(pid);
}

QStringList DeviceOpeners(const QString &device)
{
    struct stat file = {};
    const QString canonical = CanonicalDevice(device, file);
    QStringList openers;
    if (!canonical.isEmpty())
        for (const QString &pid : OpenersOf(canonical, file))
            openers << ProcessName(pid);
    return openers;
}

QString PortOpenFailure(const QString &device, int error)
{
    const QString system = QString::fromLocal8Bit(SerialDevice::errorText(error));
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return QStringLiteral("no such device (%1)").arg(system);
    case ENOTTY:
    case EISDIR: return QStringLiteral("not a serial device (%1)").arg(system);
    case EBUSY: {
        const QString holder = DeviceHolder(device);
        return holder.isEmpty() ? QStringLiteral("in use by another program") : QStringLiteral("in use by %1").arg(holder);
    }
    case EACCES:
    case EPERM: return QStringLiteral("permission denied (the user needs to be in group dialout)");
    default: return system;
    }
}

} // namespace portopen
