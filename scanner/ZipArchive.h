// ZIP archives of recordings over libzip: adding a segment file as a Deflate entry (creating the
// archive or appending to it, complete on disk after every add), and reading an archive
// read-only, one entry at a time into memory. Nothing is ever extracted to a path.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct zip;

namespace ziparchive {

// Adds the file at filePath to the archive at archivePath as the top-level entry entryName,
// compressed with Deflate. Creates the archive when no file exists there, otherwise appends.
// The archive is closed before returning; on failure it is left as it was, and error (when
// given) receives the reason.
bool AddFile(const QString &archivePath, const QString &filePath, const QString &entryName,
             QString *error = nullptr);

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
