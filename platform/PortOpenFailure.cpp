// Reasons for a port that cannot be opened, and who holds a busy one.
#include "PortOpenFailure.h"

#include "SerialDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
// the port.
bool HoldsMasterOf(const QDir &fds, const QString &pid, const QStringList &fdNames, const QString &index)
{
    static const QRegularExpression ttyIndex(QStringLiteral("^tty-index:\\s*(\\d+)$"), QRegularExpression::MultilineOption);
    for (const QString &fd : fdNames) {
        if (!QFile::symLinkTarget(fds.filePath(fd)).endsWith(QLatin1String("ptmx")))
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, fd));
        if (info.open(QIODevice::ReadOnly) && ttyIndex.match(QString::fromLatin1(info.readAll())).captured(1) == index)
            return true;
    }
    return false;
}

// The processes, among those this user may look into, other than this one with the file open
// (for a pseudo terminal, not counting the one at its other end).
QStringList OpenersOf(const QString &canonical)
{
    const QString ptsPrefix = QStringLiteral("/dev/pts/");
    const QString ptsIndex = canonical.startsWith(ptsPrefix) ? canonical.mid(ptsPrefix.size()) : QString();
    QStringList openers;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        if (pid == QString::number(::getpid()))
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList fdNames = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
        const bool opened = std::any_of(fdNames.begin(), fdNames.end(), [&](const QString &fd) {
            return QFile::symLinkTarget(fds.filePath(fd)) == canonical;
        });
        if (opened && (ptsIndex.isEmpty() || !HoldsMasterOf(fds, pid, fdNames, ptsIndex)))
            openers << pid;
    }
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
        const QStringList openers = OpenersOf(canonical);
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
        for (const QString &pid : OpenersOf(canonical))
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
