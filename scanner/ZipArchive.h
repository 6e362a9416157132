// ZIP archives of recordings: adding a segment file as a Deflate entry (creating the archive or
// appending to it in place with minizip, so an add writes one entry and the central directory
// whatever the archive holds, made undoable by an ArchiveJournal and complete on disk after
// every add), and reading an archive read-only with libzip, one entry at a time into memory.
// Nothing is ever extracted to a path.
#pragma once

#include "FileIdentity.h"
#include "RecordingTexts.h"
#include "SegmentTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

struct ArchiveJournal;
struct zip;
struct zip_stat;

namespace ziparchive {

// The bytes of an archive before its central directory, which an add never touches: their size
// (the directory's offset) and CRC-32. size -1: not known.
struct ArchiveHead {
    int64_t size = -1;
    uint32_t crc = 0;
};

// Adds the file at filePath to the archive at archivePath as the top-level entry entryName,
// compressed with Deflate. Creates the archive when no file exists there, otherwise appends.
// The archive is closed and synced before returning; on failure it is put back as it was, and
// error (when given) receives the reason. An add cut short by the end of the process leaves a
// journal (see ArchiveJournal and ExamineAdd). head, when given, carries the archive's head
// from one add to the next, so an add reads only the entry it wrote, not the whole archive:
// used when its size is where the archive's directory starts now, and set after the add.
// comment: the archive comment of an archive the add creates (an existing one keeps its own).
// progress, when given, is called after each piece of the file is compressed.
bool AddFile(const QString &archivePath, const QString &filePath, const QString &entryName,
             QString *error = nullptr, ArchiveHead *head = nullptr, const QByteArray &comment = QByteArray(),
             const std::function<void()> &progress = {});

// Which file at an archive's name an add for a recording ring may write into: the file the
// ring's last add to it left (file; none while the ring has not written there), or else an
// archive carrying the ring's comment; a new archive is made with that comment. After an add
// that wrote, file is the archive as it left it.
struct RingArchive {
    QByteArray comment;
    std::optional<FileIdentity> file;
};
// Added; failed (the archive put back as it was); or nothing written because the file at the
// archive's name is not the ring's, or the archive (or its folder) went away before or during
// the add (its bytes went with it).
enum class RingAdd { Added, Failed, NotRings };

// AddFile for a recording ring: the archive is opened once, through its folder, checked to be the
// ring's (see RingArchive), and every read, write, cut and sync of the add, its journal's
// included, goes through that file and that folder, never by name again.
RingAdd AddToRing(const QString &archivePath, const QString &filePath, const QString &entryName, RingArchive &ring,
                  QString *error = nullptr, ArchiveHead *head = nullptr, const std::function<void()> &progress = {});

// The size and CRC-32 of a file's bytes; false when it cannot be read.
bool FileChecksum(const QString &path, int64_t *size, uint32_t *crc);
// The names of the archive's entries in order; empty when it cannot be read.
QStringList EntryNames(const QString &archivePath);
// Whether the archive holds an entry entryName of exactly size bytes with this CRC.
bool HoldsEntry(const QString &archivePath, const QString &entryName, int64_t size, uint32_t crc);

// What an archive is, measured against the journal of an add to it: the add finished (the
// segment is its last entry, whole); the archive is the one the journal was written for (its
// head as recorded), as it was before the add or with the add cut short anywhere (so the
// journal puts it back); or neither (replaced, or the journal is not this archive's).
enum class AddState { Complete, AsBefore, Unknown };
AddState ExamineAdd(const QString &archivePath, const ArchiveJournal &journal);

} // namespace ziparchive

// An archive opened for reading only.
class ZipReader {
public:
    // language: that of the error told when an add to the archive did not finish.
    explicit ZipReader(const QString &path, recordingtexts::Language language = recordingtexts::Language::Chinese);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    // Why the archive could not be opened or the last entry could not be read.
    const QString &error() const { return error_; }
    int count() const;
    // The entry's name: UTF-8 when it is valid UTF-8, otherwise read as GBK.
    QString name(int index) const;
    // The entry's bytes, checked against its CRC; nothing (and error() set) when the entry is
    // damaged or larger than a load can take. Throws std::bad_alloc when memory runs out.
    std::optional<QByteArray> read(int index);
    // Receives the next size bytes of an entry; returns false to stop the read.
    using PieceSink = std::function<bool(const char *data, qint64 size)>;
    // The entry's bytes handed to take in pieces as they come, checked against its CRC at the
    // end, so a damaged entry may have handed over some pieces before false comes back. An
    // entry whose size and compressed size come to at most kWholeReadBytes is read as read()
    // does and handed over at once; a larger one is inflated a piece at a time, so the memory
    // taken stays small whatever the entry's size. False (error() set) when the entry is
    // damaged or larger than a load can take; false as well when take returns false. With
    // allowWhole false every entry is inflated a piece at a time. Such a piece stays as it is
    // until the call to take after its own has returned, or to the next read or the reader's
    // end, so it can be worked on elsewhere while the next piece is inflated.
    bool readPieces(int index, const PieceSink &take, bool allowWhole = true);
    // The entry's size as recorded (a damaged archive may lie); nothing (error() set) when
    // there is none or it is larger than a load can take.
    std::optional<qint64> size(int index);
    // Whether readPieces hands the entry over at once, read as read() does.
    bool readsWhole(int index);
    // When the entry's bytes arrived, from its extra field; nothing for an entry without.
    std::optional<segmenttime::SegmentTime> time(int index) const;

    // Largest entry read: the decoder takes the length as an int.
    static constexpr qint64 kMaxEntryBytes = 0x7FFFFFF0;
    static constexpr qint64 kWholeReadBytes = qint64(48) << 20;
    static constexpr qint64 kStreamPieceBytes = qint64(1) << 20;

private:
    // The whole entry inflated in one call when it is Deflate data of known sizes, checked
    // against its CRC; nothing when it is not, or not intact (the streamed read then says why).
    std::optional<QByteArray> inflateWhole(int index, const zip_stat &stat);
    // The Deflate entry of the stat inflated a piece at a time as readPieces tells, checked
    // against its recorded size and CRC.
    bool inflatePieces(int index, const zip_stat &stat, const PieceSink &take);
    // recorded bytes of the entry as libzip hands them out with flags (0: inflated and checked
    // against the CRC; or its compressed bytes), growing the buffer with the data that comes.
    std::optional<QByteArray> readStreamed(int index, qint64 recorded, quint32 flags);
    // The entry's stat; false (error() set) when there is none or the entry is too large.
    bool statEntry(int index, zip_stat &stat);

    // Piece turn (0 or 1) of those filled in turn by readPieces, made at its first use.
    QByteArray &Piece(int turn);

    zip *archive_ = nullptr;
    QString error_;
    QByteArray pieces_[2];
};
