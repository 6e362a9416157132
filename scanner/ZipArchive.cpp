// Reading the archives of recordings over libzip.
#include "ZipArchive.h"

#include "ArchiveJournal.h"
#include "Gbk.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace {

// The buffer an entry is read into at first; it doubles while the data goes on.
constexpr qint64 kFirstReadBytes = 1 << 20;

QString ErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString ArchiveErrorText(zip_t *archive)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

ZipReader::ZipReader(const QString &path)
{
    int code = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive_)
        error_ = ErrorText(code);
    if (!archive_ && QFileInfo::exists(ArchiveJournal::PathFor(path)))
        error_ = QStringLiteral("上次向此压缩文件添加数据时被中断（留有 %1），在该文件夹中开始记录时会恢复到最后一次完整的状态")
                     .arg(ArchiveJournal::PathFor(path));
}

ZipReader::~ZipReader()
{
    if (archive_)
        zip_discard(archive_);
}

int ZipReader::count() const
{
    const zip_int64_t n = archive_ ? zip_get_num_entries(archive_, 0) : 0;
    return int(std::min<zip_int64_t>(n, INT32_MAX));
}

QString ZipReader::name(int index) const
{
    const char *raw = zip_get_name(archive_, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    if (!raw)
        return QString();
    const QByteArray bytes(raw);
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.toUtf8() == bytes ? utf8 : gbk::decode(bytes);
}

std::optional<QByteArray> ZipReader::read(int index)
{
    zip_stat_t stat;
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        error_ = ArchiveErrorText(archive_);
        return std::nullopt;
    }
    if (stat.size > zip_uint64_t(kMaxEntryBytes)) {
        error_ = QStringLiteral("entry of %1 bytes is too large").arg(stat.size);
        return std::nullopt;
    }
    zip_file_t *file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file) {
        error_ = ArchiveErrorText(archive_);
        return std::nullopt;
    }
    // The recorded size is what a damaged archive may lie about: the buffer grows with the data
    // that actually comes out, up to that size, instead of being taken whole beforehand.
    const qint64 recorded = qint64(stat.size);
    QByteArray bytes;
    qint64 done = 0;
    zip_int64_t n = 1;
    while (done < recorded && n > 0) {
        if (done == bytes.size())
            bytes.resize(qsizetype(std::min(recorded, std::max(kFirstReadBytes, 2 * done))));
        n = zip_fread(file, bytes.data() + done, zip_uint64_t(bytes.size() - done));
        done += std::max<zip_int64_t>(n, 0);
    }
    // One more read reaches the end of the data, where the CRC is checked.
    char extra = 0;
    if (n >= 0)
        n = zip_fread(file, &extra, 1);
    const bool intact = n == 0 && done == recorded;
    if (!intact)
        error_ = n < 0 ? QString::fromLocal8Bit(zip_file_strerror(file)) : QStringLiteral("entry data does not match its recorded size");
    zip_fclose(file);
    if (!intact)
        return std::nullopt;
    return bytes;
}
