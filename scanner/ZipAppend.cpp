// Adding a segment file to an archive in place with minizip: the new entry is written over the
// old central directory and a new directory after it, under the protection of a journal.
#include "ZipArchive.h"

#include "ArchiveJournal.h"
#include "KillPoint.h"
#include "SegmentTime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <vector>
#include <zlib.h>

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
    journal.archiveName = QFileInfo(archivePath).fileName();
    journal.segmentName = QFileInfo(archivePath).dir().relativeFilePath(QFileInfo(filePath).absoluteFilePath());
    journal.entryName = entryName;
    if (!ziparchive::FileChecksum(filePath, &journal.segmentSize, &journal.segmentCrc)) {
        SetError(error, QStringLiteral("%1 cannot be read").arg(filePath));
        return std::nullopt;
    }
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
    const QByteArray time = segmenttime::ExtraFieldFor(segment.fileName()); // when its bytes arrived
    int code = zipOpenNewFileInZip4_64(archive, name.constData(), &info, time.constData(), uInt(time.size()),
                                       time.constData(), uInt(time.size()), nullptr, Z_DEFLATED,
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

struct EntryInfo64 {
    QString name;
    int64_t size = 0;
    uint32_t crc = 0;
};

// The entry minizip's reader stands on.
std::optional<EntryInfo64> CurrentEntry(unzFile archive)
{
    unz_file_info64 info{};
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    return EntryInfo64{QString::fromUtf8(name), int64_t(info.uncompressed_size), uint32_t(info.crc)};
}

uint16_t Le16(const QByteArray &b, int at)
{
    return uint16_t(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

uint32_t Le32(const QByteArray &b, int at)
{
    return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}

struct CentralRecord {
    QByteArray name;
    uint32_t localOffset = 0;
};

// The records of a central directory (the journal's tail), and in recordsSize their length
// without the end records after them.
std::vector<CentralRecord> CentralRecords(const QByteArray &tail, int *recordsSize)
{
    std::vector<CentralRecord> records;
    int at = 0;
    while (at + 46 <= tail.size() && tail.mid(at, 4) == kCentralHeader) {
        const int nameSize = Le16(tail, at + 28);
        const int length = 46 + nameSize + Le16(tail, at + 30) + Le16(tail, at + 32);
        if (at + length > tail.size())
            break;
        records.push_back({tail.mid(at + 46, nameSize), Le32(tail, at + 42)});
        at += length;
    }
    *recordsSize = at;
    return records;
}

QByteArray ReadAt(QFile &file, int64_t offset, int64_t size)
{
    return file.seek(offset) ? file.read(size) : QByteArray();
}

// The local header of an entry named name at offset.
bool LocalHeaderAt(QFile &file, int64_t offset, const QByteArray &name)
{
    const QByteArray header = ReadAt(file, offset, 30 + name.size());
    return header.size() == 30 + name.size() && header.startsWith("PK\3\4") && Le16(header, 26) == name.size()
           && header.mid(30) == name;
}

// Whether the add the journal describes finished: the archive is whole, its directory begins
// with the directory the journal recorded, and its last entry is the segment, whole (the
// entry's data read back against its CRC, and the CRC and size those of the segment).
bool AddComplete(const QString &archivePath, const ArchiveJournal &journal)
{
    int recordsSize = 0;
    const auto before = CentralRecords(journal.tail, &recordsSize);
    const auto offset = CentralDirectoryOffset(archivePath);
    QFile file(archivePath);
    if (!offset || !file.open(QIODevice::ReadOnly)
        || ReadAt(file, *offset, recordsSize) != journal.tail.left(recordsSize))
        return false;
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return false;
    unz_global_info64 global{};
    bool complete = unzGetGlobalInfo64(archive, &global) == UNZ_OK && global.number_entry == before.size() + 1;
    for (uint64_t i = 0; complete && i < global.number_entry; ++i)
        complete = (i == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive)) == UNZ_OK;
    const auto last = complete ? CurrentEntry(archive) : std::nullopt;
    complete = last && last->name == journal.entryName && last->size == journal.segmentSize
               && last->crc == journal.segmentCrc && unzOpenCurrentFile(archive) == UNZ_OK;
    if (complete) {
        // Read to its end, where minizip checks the data against the CRC.
        QByteArray piece(int(kReadPiece), Qt::Uninitialized);
        int n = 0;
        do
            n = unzReadCurrentFile(archive, piece.data(), unsigned(piece.size()));
        while (n > 0);
        complete = unzCloseCurrentFile(archive) == UNZ_OK && n == 0;
    }
    unzClose(archive);
    return complete;
}

// Whether the archive is still the one the journal was written for, as it was before the add
// or with the add begun after it: every entry the recorded directory names has its local header
// where the directory says, and from the directory's old place on the file holds the old
// directory or the beginning of the new entry. A new archive is missing, empty, or begins with
// the new entry's local header.
bool AsBeforeAdd(const QString &archivePath, const ArchiveJournal &journal)
{
    QFile file(archivePath);
    if (!file.exists())
        return journal.newArchive;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray entry = journal.entryName.toUtf8();
    if (journal.newArchive)
        return file.size() == 0 || LocalHeaderAt(file, 0, entry);
    int recordsSize = 0;
    const auto before = CentralRecords(journal.tail, &recordsSize);
    if (before.empty() || file.size() < journal.tailOffset)
        return false;
    for (const CentralRecord &record : before) {
        if (record.localOffset == 0xFFFFFFFFu || !LocalHeaderAt(file, record.localOffset, record.name))
            return false;
    }
    const QByteArray at = ReadAt(file, journal.tailOffset, journal.tail.size());
    return journal.tail.startsWith(at) || LocalHeaderAt(file, journal.tailOffset, entry);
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
    // The segment is on the disk before a journal points at it.
    if (!durable::SyncFile(filePath)) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(filePath));
        return false;
    }
    const auto journal = JournalOfAdd(archivePath, filePath, entryName, error);
    if (!journal || !journal->Write(archivePath, error))
        return false;
    killpoint::Reach(killpoint::JournalWritten);
    // A new archive is made where no file is: a file that appeared there meanwhile is not ours.
    if (journal->newArchive && !QFile(archivePath).open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        SetError(error, QStringLiteral("%1 appeared while the segment was added").arg(archivePath));
        ArchiveJournal::Remove(archivePath);
        return false;
    }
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
    QFile::remove(segmenttime::SidePath(filePath)); // the entry holds the segment's time now
    return true;
}

bool FileChecksum(const QString &path, int64_t *size, uint32_t *crc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    uLong sum = crc32(0L, Z_NULL, 0);
    int64_t total = 0;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kReadPiece);
        if (piece.isEmpty())
            return false;
        sum = crc32(sum, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
        total += piece.size();
    }
    *size = total;
    *crc = uint32_t(sum);
    return true;
}

QStringList EntryNames(const QString &archivePath)
{
    QStringList names;
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return names;
    for (int code = unzGoToFirstFile(archive); code == UNZ_OK; code = unzGoToNextFile(archive)) {
        if (const auto entry = CurrentEntry(archive))
            names << entry->name;
    }
    unzClose(archive);
    return names;
}

bool HoldsEntry(const QString &archivePath, const QString &entryName, int64_t size, uint32_t crc)
{
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return false;
    bool holds = false;
    for (int code = unzGoToFirstFile(archive); code == UNZ_OK && !holds; code = unzGoToNextFile(archive)) {
        const auto entry = CurrentEntry(archive);
        holds = entry && entry->name == entryName && entry->size == size && entry->crc == crc;
    }
    unzClose(archive);
    return holds;
}

AddState ExamineAdd(const QString &archivePath, const ArchiveJournal &journal)
{
    if (AddComplete(archivePath, journal))
        return AddState::Complete;
    return AsBeforeAdd(archivePath, journal) ? AddState::AsBefore : AddState::Unknown;
}

} // namespace ziparchive
