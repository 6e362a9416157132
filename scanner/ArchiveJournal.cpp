// The journal of an in-place archive add: written and synced before the archive is touched,
// read back and undone by the next recording start when an add did not finish.
#include "ArchiveJournal.h"

#include "FileSync.h"
#include "FolderHandle.h"
#include "RecordingRing.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <zlib.h>

using recordingtexts::Text;

namespace {

// A current journal starts with exactly kMagicSize of these bytes; the terminating null is neither
// written nor compared.
constexpr char kMagic[] = "LMJOURN3";
// The journals of earlier versions: whole, but without what proves their archive now.
constexpr char kOlderMagic[] = "LMJOURN";
constexpr int kMagicSize = 8;

// zlib CRC-32 started from 0, taken over the whole journal body, magic included.
uint32_t Checksum(const QByteArray &bytes)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// error may be null when the caller does not want the text.
void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QString ArchiveJournal::PathFor(const QString &archivePath)
{
    return RecordingRing::JournalOf(archivePath);
}

QString ArchiveJournal::PartPathFor(const QString &archivePath)
{
    return RecordingRing::JournalPartOf(archivePath);
}

QStringList ArchiveJournal::ArchivesWithJournalIn(const QString &folder)
{
    QStringList archives;
    const QDir dir(folder);
    // chopped removes ".journal" (sizeof counts the terminating null, hence the minus one), so
    // "a.Zip.journal" gives the path of "a.Zip"; QDir::Hidden lists dot-files too.
    for (const QString &name : dir.entryList({QStringLiteral("*.Zip.journal")}, QDir::Files | QDir::Hidden))
        archives << dir.filePath(name.chopped(int(sizeof(".journal")) - 1));
    return archives;
}

QString ArchiveJournal::SegmentPath(const QString &archivePath) const
{
    // The segment lives in the archive's folder; Read accepts only a plain segment name, so it
    // cannot point elsewhere.
    return QFileInfo(archivePath).dir().filePath(segmentName);
}

bool ArchiveJournal::Write(const FolderHandle &folder, const QString &archiveName, QString *error) const
{
    QByteArray bytes;
    {
        // The stream lives in its own scope and ends before the checksum is taken over the bytes
        // it wrote.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.writeRawData(kMagic, kMagicSize);
        // Read takes these fields back in exactly this order and with these types; changing one
        // side means changing the other.
        out << quint32(newArchive ? 1 : 0) << qint64(tailOffset) << quint32(headCrc) << qint64(entries) << tail
            << archiveName.toUtf8()
            << segmentName.toUtf8() << entryName.toUtf8() << comment << qint64(segmentSize) << quint32(segmentCrc);
    }
    // The checksum is appended as 4 bytes after the body, and Read takes the last 4 bytes as that
    // checksum.
    QDataStream(&bytes, QIODevice::Append) << quint32(Checksum(bytes));
    const QString part = PartPathFor(archiveName);
    const QString path = PathFor(archiveName);
    // A part file left by an earlier cut-short Write would otherwise be in the way.
    folder.Remove(part); // left by an add cut short
    QFile file;
    const int handle = folder.OpenFile(part, true);
    if (handle < 0 || !file.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        // A failed open has only errno to report; after an open, the QFile's own error says more.
        SetError(error, QStringLiteral("%1: %2").arg(part, handle < 0 ? qt_error_string(errno) : file.errorString()));
        file.close();
        if (handle >= 0)
            folder.Remove(part);
        return false;
    }
    // The order is: sync the data, rename, then sync the folder. The journal's name therefore only
    // ever names a whole, synced file, and a crash before the rename leaves just the part file,
    // which the next Write removes.
    const bool synced = durable::SyncOpen(file.handle());
    file.close();
    if (!synced || !folder.Rename(part, path) || !folder.Sync()) {
        SetError(error, QStringLiteral("%1: cannot be written whole to the disk").arg(path));
        folder.Remove(part);
        // Both names go, so no journal whose durability is unknown stays behind.
        folder.Remove(path);
        return false;
    }
    return true;
}

JournalReading ArchiveJournal::Read(const QString &archivePath, recordingtexts::Language language)
{
    JournalReading reading;
    QFile file(PathFor(archivePath));
    // Without a journal file, the default-constructed reading is returned.
    if (!file.exists())
        return reading;
    if (!file.open(QIODevice::ReadOnly)) {
        reading.found = JournalReading::Found::Damaged;
        reading.why = file.errorString();
        return reading;
    }
    const QByteArray bytes = file.readAll();
    // The older header is a prefix of the current one, so this test must come before the foreign
    // check to tell the two apart.
    if (bytes.startsWith(kOlderMagic) && !bytes.startsWith(QByteArray(kMagic, kMagicSize))) {
        reading.found = JournalReading::Found::Damaged;
        reading.why = recordingtexts::Form(language, Text::JournalOlder);
        return reading;
    }
    if (bytes.isEmpty() || !bytes.startsWith(QByteArray(kMagic, kMagicSize))) {
        reading.found = JournalReading::Found::NotAJournal;
        reading.why = recordingtexts::Form(language, bytes.isEmpty() ? Text::JournalEmpty : Text::JournalForeign);
        return reading;
    }
    // From here on, each early return reports Damaged with the checksum text unless a later line
    // replaces it.
    reading.found = JournalReading::Found::Damaged;
    reading.why = recordingtexts::Form(language, Text::JournalChecksumWrong);
    // There must be room for the magic and the 4 checksum bytes: an 11-byte file has the magic but
    // cannot hold a checksum.
    if (bytes.size() < kMagicSize + 4)
        return reading;
    // The body is everything but the last 4 bytes, the same bytes Write checksummed.
    const QByteArray body = bytes.chopped(4);
    quint32 stored = 0;
    QDataStream(bytes.right(4)) >> stored;
    if (stored != Checksum(body))
        return reading;
    QDataStream in(body);
    in.skipRawData(kMagicSize);
    quint32 flags = 0;
    qint64 offset = 0, size = 0, entries = 0;
    quint32 crc = 0, headCrc = 0;
    QByteArray archive, segment, entry;
    ArchiveJournal &journal = reading.journal;
    in >> flags >> offset >> headCrc >> entries >> journal.tail >> archive >> segment >> entry >> journal.comment >> size
        >> crc;
    journal.newArchive = flags & 1;
    journal.tailOffset = offset;
    journal.headCrc = headCrc;
    journal.entries = entries;
    journal.archiveName = QString::fromUtf8(archive);
    journal.segmentName = QString::fromUtf8(segment);
    journal.entryName = QString::fromUtf8(entry);
    journal.segmentSize = size;
    journal.segmentCrc = crc;
    // Names only within the journal's folder.
    const bool plainNames = !journal.segmentName.isEmpty() && !journal.segmentName.contains(QLatin1Char('/'))
                            && !journal.segmentName.startsWith(QLatin1Char('.'));
    // A short read shows in status, and trailing bytes fail atEnd; offsets, sizes and counts must
    // not be negative.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !plainNames || offset < 0 || size < 0 || entries < 0) {
        reading.why = recordingtexts::Form(language, Text::JournalIncomplete);
        return reading;
    }
    reading.found = JournalReading::Found::Whole;
    // A whole journal carries no reason text.
    reading.why.clear();
    return reading;
}

bool ArchiveJournal::WrittenFor(QFile &file) const
{
    // A file shorter than tailOffset cannot hold the prefix the journal checked.
    if (file.size() < tailOffset || !file.seek(0))
        return false;
    // The CRC of the first tailOffset bytes must equal headCrc, the CRC the journal holds for the
    // archive before the add.
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray piece;
    for (int64_t left = tailOffset; left > 0; left -= piece.size()) {
        // Reads of at most 1 MiB: a tailOffset of 2,500,000 is read as 1,048,576, then 1,048,576,
        // then 402,848 bytes.
        piece = file.read(std::min<int64_t>(left, 1 << 20));
        // An empty read before tailOffset is reached means the file ends early.
        if (piece.isEmpty())
            return false;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
    }
    return uint32_t(crc) == headCrc;
}

bool ArchiveJournal::Restore(const QString &archivePath, QString *error) const
{
    // A new archive is undone by removing it; an archive already missing counts as undone.
    if (newArchive) {
        if (QFileInfo::exists(archivePath) && !QFile::remove(archivePath)) {
            SetError(error, QStringLiteral("%1 cannot be removed").arg(archivePath));
            return false;
        }
        durable::SyncFolderOf(archivePath);
        return true;
    }
    // Only into the archive the journal was written for: no file is made at its name.
    QFile file(archivePath);
    // ExistingOnly keeps open from creating a missing archive.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        SetError(error, QStringLiteral("%1 is not the archive its journal was written for").arg(archivePath));
        return false;
    }
    return Restore(file, archivePath, error);
}

bool ArchiveJournal::Restore(QFile &file, const QString &archivePath, QString *error) const
{
    // A file that is not the archive the journal was written for (its folder removed and made
    // again, or the file replaced) is left as it is.
    if (!WrittenFor(file)) {
        SetError(error, QStringLiteral("%1 is not the archive its journal was written for").arg(archivePath));
        return false;
    }
    // The tail goes back over the bytes the add wrote at its place, so no new disk space is
    // needed; then the file is cut after it.
    const bool restored = file.seek(tailOffset) && file.write(tail) == tail.size() && file.flush() &&
                          file.resize(tailOffset + tail.size());
    // The journal is not removed here, so a failed restore leaves it in place for another try.
    if (!restored) {
        SetError(error, QStringLiteral("%1: %2").arg(archivePath, file.errorString()));
        return false;
    }
    // The restored bytes must reach the disk before the caller removes the journal.
    if (!durable::SyncOpen(file.handle())) {
        SetError(error, QStringLiteral("%1: cannot be synced to the disk").arg(archivePath));
        return false;
    }
    return true;
}

bool ArchiveJournal::Remove(const QString &archivePath)
{
    const QString path = PathFor(archivePath);
    // Both the removal and the folder sync must succeed for true.
    return QFile::remove(path) && durable::SyncFolderOf(path);
}

bool ArchiveJournal::Remove(const FolderHandle &folder, const QString &archiveName)
{
    // The same as above, through the folder handle: the journal is removed by name within the
    // folder and the folder is synced.
    return folder.Remove(PathFor(archiveName)) && folder.Sync();
}
