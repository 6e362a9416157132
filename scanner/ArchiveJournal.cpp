// The journal of an in-place archive add: written and synced before the archive is touched,
// read back and undone by the next recording start when an add did not finish.
#include "ArchiveJournal.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zlib.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr char kMagic[] = "LMJOURN1";
constexpr int kMagicSize = 8;

uint32_t Checksum(const QByteArray &bytes)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

namespace durable {

bool SyncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool SyncFolderOf(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#endif
}

} // namespace durable

QString ArchiveJournal::PathFor(const QString &archivePath)
{
    return archivePath + QStringLiteral(".journal");
}

QStringList ArchiveJournal::ArchivesWithJournalIn(const QString &folder)
{
    // Only files that begin as a journal does (or are a journal cut short before its first
    // bytes were written): a file of the user's with a like name is never taken for one.
    QStringList archives;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.Zip.journal")}, QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray start = file.read(kMagicSize);
        if (QByteArray(kMagic, kMagicSize).startsWith(start))
            archives << dir.filePath(name.chopped(int(sizeof(".journal")) - 1));
    }
    return archives;
}

bool ArchiveJournal::Write(const QString &archivePath, QString *error) const
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.writeRawData(kMagic, kMagicSize);
        out << quint32(newArchive ? 1 : 0) << qint64(tailOffset) << tail << segmentPath.toUtf8() << entryName.toUtf8();
    }
    QDataStream(&bytes, QIODevice::Append) << quint32(Checksum(bytes));
    const QString path = PathFor(archivePath);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        SetError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        file.close();
        QFile::remove(path);
        return false;
    }
    file.close();
    if (!durable::SyncFile(path) || !durable::SyncFolderOf(path)) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(path));
        QFile::remove(path);
        return false;
    }
    return true;
}

std::optional<ArchiveJournal> ArchiveJournal::Read(const QString &archivePath)
{
    QFile file(PathFor(archivePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < kMagicSize + 4 || !bytes.startsWith(kMagic))
        return std::nullopt;
    const QByteArray body = bytes.chopped(4);
    quint32 stored = 0;
    QDataStream(bytes.right(4)) >> stored;
    if (stored != Checksum(body))
        return std::nullopt;
    QDataStream in(body);
    in.skipRawData(kMagicSize);
    quint32 flags = 0;
    qint64 offset = 0;
    QByteArray segment, entry;
    ArchiveJournal journal;
    in >> flags >> offset >> journal.tail >> segment >> entry;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    journal.newArchive = flags & 1;
    journal.tailOffset = offset;
    journal.segmentPath = QString::fromUtf8(segment);
    journal.entryName = QString::fromUtf8(entry);
    return journal;
}

bool ArchiveJournal::Restore(const QString &archivePath, QString *error) const
{
    if (newArchive) {
        if (QFileInfo::exists(archivePath) && !QFile::remove(archivePath)) {
            SetError(error, QStringLiteral("%1 cannot be removed").arg(archivePath));
            return false;
        }
        durable::SyncFolderOf(archivePath);
        return true;
    }
    // The tail goes back over the bytes the add wrote at its place, so no new disk space is
    // needed; then the file is cut after it.
    QFile file(archivePath);
    const bool restored = file.open(QIODevice::ReadWrite) && file.seek(tailOffset) && file.write(tail) == tail.size() &&
                          file.flush() && file.resize(tailOffset + tail.size());
    if (!restored) {
        SetError(error, QStringLiteral("%1: %2").arg(archivePath, file.errorString()));
        return false;
    }
    file.close();
    if (!durable::SyncFile(archivePath)) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(archivePath));
        return false;
    }
    return true;
}

bool ArchiveJournal::Remove(const QString &archivePath)
{
    const QString path = PathFor(archivePath);
    return QFile::remove(path) && durable::SyncFolderOf(path);
}
