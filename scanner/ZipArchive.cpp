// Reading the archives of recordings over libzip.
#include "ZipArchive.h"

#include "ArchiveJournal.h"
#include "Gbk.h"
#include "NodeArray.h"
#include "RingLock.h"

#include <QFile>
#include <QFileInfo>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <memory>
#include <zip.h>

namespace {

// The buffer an entry is read into at first; it doubles while the data goes on.
constexpr qint64 kFirstReadBytes = 1 << 20;
// Deflate's largest ratio is a little above 1030 to 1: a recorded size beyond this many times
// the compressed bytes actually read is not believed, and no buffer of that size is taken.
constexpr qint64 kMaxDeflateRatio = 1040;
// The compressed bytes read at a time while an entry is inflated a piece at a time.
constexpr qint64 kCompressedPieceBytes = 256 << 10;
// What libzip reports for the stat of an entry that can be inflated whole in one call.
constexpr zip_uint64_t kWholeInflateStat =
    ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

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

// Why an archive with a journal beside it cannot be read, as the next recording start will find it.
QString UnfinishedAdd(const QString &path, recordingtexts::Language language)
{
    using recordingtexts::Text;
    const QString lock = RingLock::LockPathOf(path);
    if (FileLock::IsHeld(lock, nullptr))
        return recordingtexts::Form(language, Text::ArchiveAddUnderWay).arg(lock);
    const QString journal = ArchiveJournal::PathFor(path);
    const JournalReading reading = ArchiveJournal::Read(path, language);
    if (reading.found != JournalReading::Found::Whole)
        return recordingtexts::Form(language, Text::ArchiveAddNotUndoable).arg(journal, reading.why);
    if (reading.journal.archiveName != QFileInfo(path).fileName()
        || ziparchive::ExamineAdd(path, reading.journal) == ziparchive::AddState::Unknown)
        return recordingtexts::Form(language, Text::ArchiveAddNotUndoable)
            .arg(journal, recordingtexts::Form(language, Text::JournalForOtherArchive));
    return recordingtexts::Form(language, Text::ArchiveAddCutShort).arg(journal);
}

} // namespace

ZipReader::ZipReader(const QString &path, recordingtexts::Language language)
{
    int code = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive_)
        error_ = QFileInfo::exists(ArchiveJournal::PathFor(path)) ? UnfinishedAdd(path, language) : ErrorText(code);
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

std::optional<segmenttime::SegmentTime> ZipReader::time(int index) const
{
    if (!archive_)
        return std::nullopt;
    zip_uint16_t length = 0;
    const zip_uint8_t *data = zip_file_extra_field_get_by_id(archive_, zip_uint64_t(index), segmenttime::kExtraId, 0,
                                                             &length, ZIP_FL_CENTRAL);
    if (!data)
        return std::nullopt;
    QByteArray block;
    block.append(char(segmenttime::kExtraId & 0xFF)).append(char(segmenttime::kExtraId >> 8));
    block.append(char(length & 0xFF)).append(char(length >> 8));
    block.append(reinterpret_cast<const char *>(data), length);
    return segmenttime::FromExtraFields(block);
}

bool ZipReader::statEntry(int index, zip_stat_t &stat)
{
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        error_ = ArchiveErrorText(archive_);
        return false;
    }
    if (stat.size > zip_uint64_t(kMaxEntryBytes)) {
        error_ = QStringLiteral("entry of %1 bytes is too large").arg(stat.size);
        return false;
    }
    return true;
}

std::optional<QByteArray> ZipReader::read(int index)
{
    zip_stat_t stat;
    if (!statEntry(index, stat))
        return std::nullopt;
    if (std::optional<QByteArray> whole = inflateWhole(index, stat))
        return whole;
    return readStreamed(index, qint64(stat.size), 0);
}

bool ZipReader::readsWhole(int index)
{
    zip_stat_t stat;
    return zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
           && (stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size <= zip_uint64_t(kWholeReadBytes)
           && stat.size + stat.comp_size <= zip_uint64_t(kWholeReadBytes);
}

std::optional<qint64> ZipReader::size(int index)
{
    zip_stat_t stat;
    if (!statEntry(index, stat))
        return std::nullopt;
    return qint64(stat.size);
}

bool ZipReader::readPieces(int index, const PieceSink &take, bool allowWhole)
{
    zip_stat_t stat;
    if (!statEntry(index, stat))
        return false;
    if (allowWhole && readsWhole(index)) {
        const std::optional<QByteArray> bytes = read(index);
        return bytes && take(bytes->constData(), bytes->size());
    }
    if ((stat.valid & kWholeInflateStat) == kWholeInflateStat && stat.comp_method == ZIP_CM_DEFLATE
        && stat.encryption_method == ZIP_EM_NONE)
        return inflatePieces(index, stat, take);
    zip_file_t *file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file) {
        error_ = ArchiveErrorText(archive_);
        return false;
    }
    const qint64 recorded = qint64(stat.size);
    int turn = 0;
    qint64 done = 0;
    zip_int64_t n = 0;
    bool taken = true;
    // Reads on to the end of the data, where the CRC is checked, or to the first byte too many.
    while (taken && done <= recorded && (n = zip_fread(file, Piece(turn).data(), zip_uint64_t(kStreamPieceBytes))) > 0) {
        done += n;
        taken = done <= recorded && take(Piece(turn).constData(), n);
        turn ^= 1;
    }
    const bool intact = n == 0 && done == recorded;
    if (!intact && (done > recorded || n <= 0))
        error_ = n < 0 ? QString::fromLocal8Bit(zip_file_strerror(file)) : QStringLiteral("entry data does not match its recorded size");
    zip_fclose(file);
    return taken && intact;
}

QByteArray &ZipReader::Piece(int turn)
{
    QByteArray &piece = pieces_[turn];
    if (piece.isEmpty())
        piece = QByteArray(qsizetype(kStreamPieceBytes), Qt::Uninitialized);
    return piece;
}

bool ZipReader::inflatePieces(int index, const zip_stat_t &stat, const PieceSink &take)
{
    zip_file_t *file = zip_fopen_index(archive_, zip_uint64_t(index), ZIP_FL_COMPRESSED);
    if (!file) {
        error_ = ArchiveErrorText(archive_);
        return false;
    }
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP_NO_HDR; // raw Deflate data; the CRC of what comes out is kept
    QByteArray compressed(qsizetype(kCompressedPieceBytes), Qt::Uninitialized);
    int turn = 0;
    const qint64 recorded = qint64(stat.size);
    qint64 done = 0;
    zip_int64_t n = 1;
    int status = ISAL_DECOMP_OK;
    bool stuck = false; // the compressed bytes have ended before the Deflate data
    bool taken = true;
    const auto going = [&] {
        return status == ISAL_DECOMP_OK && state->block_state != ISAL_BLOCK_FINISH && !stuck && n >= 0 && done <= recorded;
    };
    // Each piece is filled before it is handed over, up to the end of the Deflate data, the end
    // of the compressed bytes, the first damage or the first byte too many.
    while (taken && going()) {
        QByteArray &piece = Piece(turn);
        turn ^= 1;
        state->next_out = reinterpret_cast<uint8_t *>(piece.data());
        state->avail_out = uint32_t(piece.size());
        while (state->avail_out > 0 && going()) {
            if (state->avail_in == 0 && n > 0) {
                n = zip_fread(file, compressed.data(), zip_uint64_t(compressed.size()));
                state->next_in = reinterpret_cast<uint8_t *>(compressed.data());
                state->avail_in = uint32_t(std::max<zip_int64_t>(n, 0));
                if (n < 0)
                    break;
            }
            const uint32_t room = state->avail_out;
            status = isal_inflate(state.get());
            stuck = n == 0 && state->avail_out == room && state->block_state != ISAL_BLOCK_FINISH;
        }
        const qint64 got = piece.size() - qint64(state->avail_out);
        done += got;
        if (got > 0 && n >= 0 && status == ISAL_DECOMP_OK && !stuck && done <= recorded)
            taken = take(piece.constData(), got);
    }
    const bool intact = status == ISAL_DECOMP_OK && state->block_state == ISAL_BLOCK_FINISH && done == recorded
                        && state->crc == stat.crc;
    if (n < 0)
        error_ = QString::fromLocal8Bit(zip_file_strerror(file));
    else if (status != ISAL_DECOMP_OK || stuck)
        error_ = ErrorText(ZIP_ER_COMPRESSED_DATA);
    else if (taken && done != recorded)
        error_ = QStringLiteral("entry data does not match its recorded size");
    else if (taken && state->crc != stat.crc)
        error_ = ErrorText(ZIP_ER_CRC);
    zip_fclose(file);
    return taken && intact;
}

std::optional<QByteArray> ZipReader::readStreamed(int index, qint64 recorded, quint32 flags)
{
    zip_file_t *file = zip_fopen_index(archive_, zip_uint64_t(index), flags);
    if (!file) {
        error_ = ArchiveErrorText(archive_);
        return std::nullopt;
    }
    // The recorded size is what a damaged archive may lie about: the buffer grows with the data
    // that actually comes out, up to that size, instead of being taken whole beforehand.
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

std::optional<QByteArray> ZipReader::inflateWhole(int index, const zip_stat_t &stat)
{
    if ((stat.valid & kWholeInflateStat) != kWholeInflateStat || stat.comp_method != ZIP_CM_DEFLATE
        || stat.encryption_method != ZIP_EM_NONE || stat.size == 0 || stat.comp_size > zip_uint64_t(kMaxEntryBytes))
        return std::nullopt;
    const QString error = error_;
    const std::optional<QByteArray> compressed = readStreamed(index, qint64(stat.comp_size), ZIP_FL_COMPRESSED);
    error_ = error;
    if (!compressed || qint64(stat.size) > kMaxDeflateRatio * compressed->size() + kFirstReadBytes)
        return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater)
        throw std::bad_alloc();
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    AdviseHugePages(bytes.data(), size_t(bytes.size()));
    size_t inflated = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(inflater.get(), compressed->constData(),
                                                                   size_t(compressed->size()), bytes.data(),
                                                                   size_t(bytes.size()), &inflated);
    if (result != LIBDEFLATE_SUCCESS || inflated != size_t(bytes.size())
        || libdeflate_crc32(0, bytes.constData(), inflated) != stat.crc)
        return std::nullopt;
    return bytes;
}
