// ZIP archives of recordings: adding a segment file as a Deflate entry (creating the archive or
// appending to it in place with minizip, so an add writes one entry and the central directory
// whatever the archive holds, made undoable by an ArchiveJournal and complete on disk after
// every add), and reading an archive read-only with libzip, one entry at a time into memory.
// Nothing is ever extracted to a path.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct zip;

namespace ziparchive {

// Adds the file at filePath to the archive at archivePath as the top-level entry entryName,
// compressed with Deflate. Creates the archive when no file exists there, otherwise appends.
// The archive is closed and synced before returning; on failure it is put back as it was, and
// error (when given) receives the reason. An add cut short by the end of the process leaves a
// journal that RecoverArchive undoes.
bool AddFile(const QString &archivePath, const QString &filePath, const QString &entryName,
             QString *error = nullptr);

// Puts an archive whose last add did not finish (a journal lies beside it) back to its state
// before that add. What the add was storing is given back in segmentPath and entryName.
// False (and error) when the archive could not be restored; the journal then stays.
bool RecoverArchive(const QString &archivePath, QString *segmentPath, QString *entryName, QString *error);

} // namespace ziparchive

// An archive opened for reading only.
class ZipReader {
public:
    explicit ZipReader(const QString &path);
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

    // Largest entry read: the decoder takes the length as an int.
    static constexpr qint64 kMaxEntryBytes = 0x7FFFFFF0;

private:
    zip *archive_ = nullptr;
    QString error_;
};
