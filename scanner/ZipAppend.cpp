// Adding a segment file to an archive in place with minizip: the new entry is written over the
// old central directory and a new directory after it, under the protection of a journal.
#include "ZipArchive.h"

#include "ArchiveJournal.h"
#include "KillPoint.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace {

// zlib's usual level, as "zip" uses by default.
constexpr int kDeflateLevel = 6;
constexpr qint64 kReadPiece = 1 << 20;
// Made by Unix, ZIP 2.0; the entry a regular file readable by all, as zip and libzip write it.
constexpr uLong kMadeBy = (3 << 8) | 20;
constexpr uLong kRegularFileMode = 0100644;
constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr char kCentralHeader[] = "PK\1\2";

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString MinizipError(int code)
{
    if (code == ZIP_ERRNO || code == UNZ_ERRNO)
        return QString::fromLocal8Bit(strerror(errno));
    return QStringLiteral("ZIP error %1").arg(code);
}

// Where the archive's central directory starts, found by minizip's reader.
std::optional<int64_t> CentralDirectoryOffset(const QString &archivePath)
{
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return std::nullopt;
    std::optional<int64_t> offset;
    if (unzGoToFirstFile(archive) == UNZ_OK)
        offset = int64_t(unzGetOffset64(archive));
    unzClose(archive);
    return offset;
}

// The journal of an add to archivePath: the archive's tail, or that the archive is new.
std::optional<ArchiveJournal> JournalOfAdd(const QString &archivePath, const QString &filePath,
                                           const QString &entryName, QString *error)
{
    ArchiveJournal journal;
    journal.segmentPath = filePath;
    journal.entryName = entryName;
    journal.newArchive = !QFileInfo::exists(archivePath);
    if (journal.newArchive)
        return journal;
    const auto offset = CentralDirectoryOffset(archivePath);
    QFile archive(archivePath);
    if (!offset || !archive.open(QIODevice::ReadOnly) || !archive.seek(*offset)) {
        SetError(error, QStringLiteral("%1 is not a ZIP archive that can be added to").arg(archivePath));
        return std::nullopt;
    }
    journal.tailOffset = *offset;
    journal.tail = archive.readAll();
    if (!journal.tail.startsWith(kCentralHeader)) {
        SetError(error, QStringLiteral("%1: central directory not found").arg(archivePath));
        return std::nullopt;
    }
    return journal;
}

zip_fileinfo EntryInfo(const QFileInfo &file)
{
    const QDateTime time = file.lastModified();
    const QDate date = time.date();
    const QTime clock = time.time();
    zip_fileinfo info{};
    info.tmz_date = {uInt(clock.second()), uInt(clock.minute()), uInt(clock.hour()),
                     uInt(date.day()),     uInt(date.month() - 1), uInt(date.year())};
    info.external_fa = kRegularFileMode << 16;
    return info;
}

// Writes the entry into the archive; the archive is complete when this returns true.
bool AppendEntry(const QString &archivePath, bool newArchive, QFile &segment, const QString &entryName,
                 QString *error)
{
    zipFile archive = zipOpen64(QFile::encodeName(archivePath).constData(),
                                newArchive ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
    if (!archive) {
        SetError(error, QStringLiteral("%1 cannot be opened for adding").arg(archivePath));
        return false;
    }
    const QByteArray name = entryName.toUtf8();
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
    const zip_fileinfo info = EntryInfo(QFileInfo(segment));
    int code = zipOpenNewFileInZip4_64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       kMadeBy, ascii ? 0 : kUtf8NameFlag, segment.size() >= 0xFFFFFFFFLL ? 1 : 0);
    QByteArray piece;
    bool first = true;
    while (code == ZIP_OK && !segment.atEnd()) {
        piece = segment.read(kReadPiece);
        if (piece.isEmpty() && segment.error() != QFileDevice::NoError) {
            SetError(error, QStringLiteral("%1: %2").arg(segment.fileName(), segment.errorString()));
            zipCloseFileInZip(archive);
            zipClose(archive, nullptr);
            return false;
        }
        code = zipWriteInFileInZip(archive, piece.constData(), unsigned(piece.size()));
        if (first)
            killpoint::Reach(killpoint::Compressing);
        first = false;
    }
    if (code == ZIP_OK)
        code = zipCloseFileInZip(archive);
    const int closed = zipClose(archive, nullptr);
    if (code == ZIP_OK)
        code = closed;
    if (code != ZIP_OK) {
        SetError(error, QStringLiteral("%1: %2").arg(archivePath, MinizipError(code)));
        return false;
    }
    if (!durable::SyncFile(archivePath) || (newArchive && !durable::SyncFolderOf(archivePath))) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(archivePath));
        return false;
    }
    return true;
}

} // namespace

namespace ziparchive {

bool AddFile(const QString &archivePath, const QString &filePath, const QString &entryName, QString *error)
{
    QFile segment(filePath);
    if (!segment.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("%1: %2").arg(filePath, segment.errorString()));
        return false;
    }
    const auto journal = JournalOfAdd(archivePath, filePath, entryName, error);
    if (!journal || !journal->Write(archivePath, error))
        return false;
    killpoint::Reach(killpoint::JournalWritten);
    if (!AppendEntry(archivePath, journal->newArchive, segment, entryName, error)) {
        // Put the archive back now; if even that fails, the journal stays for the next start.
        if (journal->Restore(archivePath, nullptr))
            ArchiveJournal::Remove(archivePath);
        return false;
    }
    killpoint::Reach(killpoint::Appended);
    if (!ArchiveJournal::Remove(archivePath)) {
        SetError(error, QStringLiteral("%1 cannot be removed").arg(ArchiveJournal::PathFor(archivePath)));
        return false;
    }
    return true;
}

bool RecoverArchive(const QString &archivePath, QString *segmentPath, QString *entryName, QString *error)
{
    const auto journal = ArchiveJournal::Read(archivePath);
    if (journal) {
        if (!journal->Restore(archivePath, error))
            return false;
        *segmentPath = journal->segmentPath;
        *entryName = journal->entryName;
    }
    // A journal cut short was written before the archive was touched.
    if (!ArchiveJournal::Remove(archivePath) && QFileInfo::exists(ArchiveJournal::PathFor(archivePath))) {
        SetError(error, QStringLiteral("%1 cannot be removed").arg(ArchiveJournal::PathFor(archivePath)));
        return false;
    }
    return true;
}

} // namespace ziparchive
