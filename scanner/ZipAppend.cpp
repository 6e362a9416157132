// Adding a segment file to an archive in place with minizip: the new entry is written over the
// old central directory and a new directory after it, under the protection of a journal. The
// archive is opened once, through its folder, and minizip reads and writes that open file (its
// file functions below), so an add never reaches another file put at the archive's name, or into
// a folder made again at its folder's path, meanwhile. What proves an add (where the directory starts, how many entries it lists, the last entry whole)
// is read with minizip's reader, and an archive's identity before the add is the CRC of its
// bytes before that place. The only bytes read here by hand are the first few of an archive an
// add was creating when it was cut short: no ZIP reader opens a file that has no directory yet.
#include "ZipArchive.h"

#include "ArchiveJournal.h"
#include "FileSync.h"
#include "FolderHandle.h"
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
constexpr char kLocalHeader[] = "PK\3\4";
// A local header's fixed part; the entry's name follows it.
constexpr int kLocalHeaderSize = 30;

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

struct Directory {
    int64_t offset = 0;  // where the central directory starts
    int64_t entries = 0; // entries it lists
};

// minizip's file functions over a QFile already open (the opaque pointer): minizip's open hands
// back that file, and its close leaves it open.
voidpf ZCALLBACK OpenOpened(voidpf opaque, const void *, int)
{
    return opaque;
}

uLong ZCALLBACK ReadOpened(voidpf, voidpf stream, void *buffer, uLong size)
{
    return uLong(std::max<qint64>(static_cast<QFile *>(stream)->read(static_cast<char *>(buffer), qint64(size)), 0));
}

uLong ZCALLBACK WriteOpened(voidpf, voidpf stream, const void *buffer, uLong size)
{
    return uLong(std::max<qint64>(static_cast<QFile *>(stream)->write(static_cast<const char *>(buffer), qint64(size)), 0));
}

ZPOS64_T ZCALLBACK TellOpened(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile *>(stream)->pos());
}

long ZCALLBACK SeekOpened(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile *file = static_cast<QFile *>(stream);
    const qint64 from = origin == ZLIB_FILEFUNC_SEEK_CUR ? file->pos() : origin == ZLIB_FILEFUNC_SEEK_END ? file->size() : 0;
    return file->seek(from + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK CloseOpened(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK ErrorOpened(voidpf, voidpf stream)
{
    return static_cast<QFile *>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

zlib_filefunc64_def FunctionsOf(QFile &file)
{
    return {OpenOpened, ReadOpened, WriteOpened, TellOpened, SeekOpened, CloseOpened, ErrorOpened, &file};
}

// minizip's reader on the open archive.
unzFile OpenReader(QFile &file)
{
    zlib_filefunc64_def functions = FunctionsOf(file);
    return unzOpen2_64("", &functions); // the name is not used: the file is open
}

// The archive's central directory as minizip's reader finds it.
std::optional<Directory> CentralDirectory(QFile &file)
{
    unzFile archive = OpenReader(file);
    if (!archive)
        return std::nullopt;
    std::optional<Directory> directory;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) == UNZ_OK && unzGoToFirstFile(archive) == UNZ_OK)
        directory = Directory{int64_t(unzGetOffset64(archive)), int64_t(global.number_entry)};
    unzClose(archive);
    return directory;
}

// The archive's comment; empty when it has none or is no ZIP archive.
QByteArray CommentOf(QFile &file)
{
    unzFile archive = OpenReader(file);
    if (!archive)
        return QByteArray();
    // A ZIP comment is at most 65535 bytes.
    QByteArray comment(65536, '\0');
    const int size = unzGetGlobalComment(archive, comment.data(), uLong(comment.size()));
    unzClose(archive);
    comment.truncate(std::max(size, 0));
    return comment;
}

// The archive an add writes, opened once through its folder.
struct OpenArchive {
    explicit OpenArchive(const QString &archivePath)
        : path(archivePath), folder(QFileInfo(archivePath).absolutePath()), name(QFileInfo(archivePath).fileName())
    {
    }
    // Opens the file at the name (create: a new file only); false, with errno, when it cannot.
    bool Open(bool create)
    {
        const int handle = folder.OpenFile(name, create);
        return handle >= 0 && file.open(handle, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    }
    // Whether the open file has lost its name (removed, with its folder perhaps).
    bool Removed() const
    {
        const auto now = fileidentity::OfOpen(file.handle());
        return !now || now->links == 0;
    }
    // Removes the archive the add created, only while its name is still that file's.
    bool RemoveCreated() const
    {
        const auto at = folder.Identity(name);
        const auto open = fileidentity::OfOpen(file.handle());
        if (!at || !open || !at->sameFile(*open))
            return true;
        return folder.Remove(name) && folder.Sync();
    }

    QString path;
    FolderHandle folder;
    QString name;
    QFile file; // once open, it knows no name
};

// Whether the open archive is the ring's: the file its last add left there, or one carrying its comment.
bool IsRings(QFile &file, const ziparchive::RingArchive &ring)
{
    const auto open = fileidentity::OfOpen(file.handle());
    return (ring.file && open && open->sameFile(*ring.file)) || CommentOf(file) == ring.comment;
}

QByteArray ReadAt(QFile &file, int64_t offset, int64_t size)
{
    return file.seek(offset) ? file.read(size) : QByteArray();
}

// The CRC-32 of the file's bytes from offset on, size of them; nothing when they are not all there.
std::optional<uint32_t> RangeCrc(QFile &file, int64_t offset, int64_t size, uint32_t crc = 0)
{
    if (!file.seek(offset))
        return std::nullopt;
    uLong sum = crc;
    for (int64_t left = size; left > 0;) {
        const QByteArray piece = file.read(std::min<int64_t>(left, kReadPiece));
        if (piece.isEmpty())
            return std::nullopt;
        sum = crc32(sum, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
        left -= piece.size();
    }
    return uint32_t(sum);
}

// Whether the carried head describes the archive whose directory starts at offset.
bool Carries(const ziparchive::ArchiveHead *head, int64_t offset)
{
    return head && head->size == offset;
}

// The journal of an add to archivePath: the archive's head and tail, or that the archive is new.
// The head's checksum comes from head when that was carried forward from the add before.
// archive: the archive open, or nullptr when there is none yet.
std::optional<ArchiveJournal> JournalOfAdd(const QString &archivePath, QFile *archive, const QString &filePath,
                                           const QString &entryName, const ziparchive::ArchiveHead *head,
                                           QString *error)
{
    ArchiveJournal journal;
    journal.archiveName = QFileInfo(archivePath).fileName();
    journal.segmentName = QFileInfo(archivePath).dir().relativeFilePath(QFileInfo(filePath).absoluteFilePath());
    journal.entryName = entryName;
    if (!ziparchive::FileChecksum(filePath, &journal.segmentSize, &journal.segmentCrc)) {
        SetError(error, QStringLiteral("%1 cannot be read").arg(filePath));
        return std::nullopt;
    }
    journal.newArchive = !archive;
    if (journal.newArchive)
        return journal;
    const auto directory = CentralDirectory(*archive);
    if (!directory) {
        SetError(error, QStringLiteral("%1 is not a ZIP archive that can be added to").arg(archivePath));
        return std::nullopt;
    }
    journal.tailOffset = directory->offset;
    journal.entries = directory->entries;
    const auto headCrc = Carries(head, directory->offset) ? std::optional<uint32_t>(head->crc)
                                                          : RangeCrc(*archive, 0, directory->offset);
    journal.tail = ReadAt(*archive, directory->offset, archive->size() - directory->offset);
    if (!headCrc || !journal.tail.startsWith(kCentralHeader)) {
        SetError(error, QStringLiteral("%1: central directory not found").arg(archivePath));
        return std::nullopt;
    }
    journal.headCrc = *headCrc;
    return journal;
}

// The head of the archive after an add: the head before it and the entry the add wrote in
// place of the old directory, read back from the disk.
std::optional<ziparchive::ArchiveHead> HeadAfterAdd(QFile &archive, const ArchiveJournal &journal)
{
    const auto directory = CentralDirectory(archive);
    if (!directory || directory->offset < journal.tailOffset)
        return std::nullopt;
    const int64_t added = directory->offset - journal.tailOffset;
    const auto entryCrc = RangeCrc(archive, journal.tailOffset, added);
    if (!entryCrc)
        return std::nullopt;
    return ziparchive::ArchiveHead{directory->offset, uint32_t(crc32_combine(journal.headCrc, *entryCrc, z_off_t(added)))};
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
bool AppendEntry(OpenArchive &target, const ArchiveJournal &journal, QFile &segment, QString *error,
                 const std::function<void()> &progress)
{
    const bool newArchive = journal.newArchive;
    const QString &archivePath = target.path;
    zlib_filefunc64_def functions = FunctionsOf(target.file);
    zipFile archive = zipOpen2_64(QFile::encodeName(archivePath).constData(),
                                  newArchive ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP, nullptr, &functions);
    if (!archive) {
        SetError(error, QStringLiteral("%1 cannot be opened for adding").arg(archivePath));
        return false;
    }
    const QByteArray name = journal.entryName.toUtf8();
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
        if (progress)
            progress();
    }
    if (code == ZIP_OK)
        code = zipCloseFileInZip(archive);
    // An existing archive keeps its comment (minizip writes it again when given none).
    const int closed = zipClose(archive, newArchive && !journal.comment.isEmpty() ? journal.comment.constData() : nullptr);
    if (code == ZIP_OK)
        code = closed;
    if (code != ZIP_OK) {
        SetError(error, QStringLiteral("%1: %2").arg(archivePath, MinizipError(code)));
        return false;
    }
    if (!durable::SyncOpen(target.file.handle()) || (newArchive && !target.folder.Sync())) {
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

// Whether the add the journal describes finished: the archive's head is the one recorded, its
// directory lists one entry more than before, and that last entry is the segment, whole (its
// data read back against its CRC, and the CRC and size those of the segment).
bool AddComplete(const QString &archivePath, const ArchiveJournal &journal)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly) || !journal.WrittenFor(file))
        return false;
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return false;
    unz_global_info64 global{};
    bool complete = unzGetGlobalInfo64(archive, &global) == UNZ_OK && int64_t(global.number_entry) == journal.entries + 1;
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

// Whether the archive is still the one the journal was written for, as it was before the add or
// with the add cut short anywhere: judged only by the head, which no add touches (its size and
// checksum), never by the bytes after it, which a cut-short add may have left in any state. A
// new archive is missing, empty, or begins as the new entry's local header does (minizip's
// reader cannot open a file cut short there, so these few bytes are compared here).
bool AsBeforeAdd(const QString &archivePath, const ArchiveJournal &journal)
{
    QFile file(archivePath);
    if (!file.exists())
        return journal.newArchive;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!journal.newArchive)
        return journal.WrittenFor(file);
    const QByteArray name = journal.entryName.toUtf8();
    const QByteArray header = ReadAt(file, 0, kLocalHeaderSize + name.size());
    return QByteArray(kLocalHeader).startsWith(header.left(4))
           && (header.size() < kLocalHeaderSize + name.size() || header.mid(kLocalHeaderSize) == name);
}

// The add, for a ring when ring is given (see AddToRing), otherwise into whatever archive is at
// the name (comment: that of an archive it creates).
ziparchive::RingAdd Add(const QString &archivePath, const QString &filePath, const QString &entryName,
                        ziparchive::RingArchive *ring, const QByteArray &comment, QString *error,
                        ziparchive::ArchiveHead *head, const std::function<void()> &progress)
{
    using ziparchive::RingAdd;
    QFile segment(filePath);
    if (!segment.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("%1: %2").arg(filePath, segment.errorString()));
        return RingAdd::Failed;
    }
    // The segment is on the disk before a journal points at it.
    if (!durable::SyncOpen(segment.handle())) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(filePath));
        return RingAdd::Failed;
    }
    // For a ring, a folder or archive gone, or a file at the name that is not its archive, is not
    // a failure of the add: the ring finds out what happened.
    const RingAdd notThere = ring ? RingAdd::NotRings : RingAdd::Failed;
    OpenArchive archive(archivePath);
    if (!archive.folder.isOpen()) {
        SetError(error, QStringLiteral("%1: %2").arg(QFileInfo(archivePath).absolutePath(), qt_error_string(errno)));
        return notThere;
    }
    const bool existed = archive.Open(false);
    if (!existed && errno != ENOENT) {
        SetError(error, QStringLiteral("%1: %2").arg(archivePath, qt_error_string(errno)));
        return RingAdd::Failed;
    }
    if (ring && (existed ? !IsRings(archive.file, *ring) : ring->file.has_value())) {
        SetError(error, existed ? QStringLiteral("%1 is not an archive of the ring").arg(archivePath)
                                : QStringLiteral("%1 is gone").arg(archivePath));
        return RingAdd::NotRings;
    }
    auto journal = JournalOfAdd(archivePath, existed ? &archive.file : nullptr, filePath, entryName, head, error);
    if (journal)
        journal->comment = ring ? ring->comment : comment;
    if (!journal || !journal->Write(archive.folder, archive.name, error))
        return journal && !archive.folder.StillThere() ? notThere : RingAdd::Failed;
    killpoint::Reach(killpoint::JournalWritten);
    // A new archive is made where no file is: a file that appeared there meanwhile is not ours.
    if (journal->newArchive && !archive.Open(true)) {
        SetError(error, errno == EEXIST ? QStringLiteral("%1 appeared while the segment was added").arg(archivePath)
                                        : QStringLiteral("%1: %2").arg(archivePath, qt_error_string(errno)));
        ArchiveJournal::Remove(archive.folder, archive.name);
        return notThere;
    }
    if (!AppendEntry(archive, *journal, segment, error, progress)) {
        // Put the archive back now; if even that fails, the journal stays for the next start.
        if (journal->newArchive ? archive.RemoveCreated() : journal->Restore(archive.file, archivePath, nullptr))
            ArchiveJournal::Remove(archive.folder, archive.name);
        if (ring && archive.Removed())
            return RingAdd::NotRings;
        if (ring && existed)
            ring->file = fileidentity::OfOpen(archive.file.handle()); // put back, with a new time
        return RingAdd::Failed;
    }
    killpoint::Reach(killpoint::Appended);
    if (ring && archive.Removed()) {
        // Removed while the add wrote it: the entry went with it.
        SetError(error, QStringLiteral("%1 was removed while the segment was added").arg(archivePath));
        ArchiveJournal::Remove(archive.folder, archive.name);
        return RingAdd::NotRings;
    }
    if (head)
        *head = HeadAfterAdd(archive.file, *journal).value_or(ziparchive::ArchiveHead{});
    if (ring)
        ring->file = fileidentity::OfOpen(archive.file.handle());
    if (!ArchiveJournal::Remove(archive.folder, archive.name)) {
        SetError(error, QStringLiteral("%1 cannot be removed").arg(ArchiveJournal::PathFor(archivePath)));
        return RingAdd::Failed;
    }
    QFile::remove(segmenttime::SidePath(filePath)); // the entry holds the segment's time now
    return RingAdd::Added;
}

} // namespace

namespace ziparchive {

bool AddFile(const QString &archivePath, const QString &filePath, const QString &entryName, QString *error,
             ArchiveHead *head, const QByteArray &comment, const std::function<void()> &progress)
{
    return Add(archivePath, filePath, entryName, nullptr, comment, error, head, progress) == RingAdd::Added;
}

RingAdd AddToRing(const QString &archivePath, const QString &filePath, const QString &entryName, RingArchive &ring,
                  QString *error, ArchiveHead *head, const std::function<void()> &progress)
{
    return Add(archivePath, filePath, entryName, &ring, QByteArray(), error, head, progress);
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
