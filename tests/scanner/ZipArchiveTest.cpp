// Reading archive entries into memory: entries of every size come back whole, and an entry whose
// recorded size is larger than its data is reported damaged without the memory of that size
// ever being taken (the memory limit of the process is lowered while it is read).
#include "TempDir.h"
#include "ZipArchive.h"

#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tuple>
#include <zip.h>

namespace {

QByteArray Noise(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(size);
    for (char &b : bytes)
        b = char(random.generate());
    return bytes;
}

// The archive at path with one entry "e.000" holding bytes, made by the recorder's own adder.
QByteArray ArchiveOf(const TempDir &dir, const QByteArray &bytes)
{
    const QString path = dir.file(QStringLiteral("a.Zip"));
    QFile::remove(path);
    EXPECT_TRUE(ziparchive::AddFile(path, dir.write(QStringLiteral("e.000"), bytes), QStringLiteral("e.000")));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The archive at path with one entry "e.000" holding bytes, stored without compression.
void StoredArchive(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &code);
    ASSERT_NE(archive, nullptr);
    zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index = zip_file_add(archive, "e.000", source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

// Writes value into the 32-bit field at localOffset of the local header and at centralOffset
// of the central directory entry.
QByteArray WithField(QByteArray archive, int localOffset, int centralOffset, quint32 value)
{
    const auto put = [&archive, value](qsizetype signature, int offset) {
        ASSERT_GE(signature, 0);
        for (int i = 0; i < 4; ++i)
            archive[signature + offset + i] = char(value >> (8 * i));
    };
    put(archive.indexOf(QByteArray("PK\x03\x04", 4)), localOffset);
    put(archive.indexOf(QByteArray("PK\x01\x02", 4)), centralOffset);
    return archive;
}

// Writes a new uncompressed size into the local header and the central directory entry.
QByteArray WithRecordedSize(const QByteArray &archive, quint32 size)
{
    return WithField(archive, 22, 24, size);
}

// Bytes that Deflate shortens, with a slow drift so that they are not one short repeat.
QByteArray Compressible(qint64 size)
{
    QByteArray bytes(qsizetype(size), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

// The address space in use now, in bytes.
rlim_t AddressSpaceInUse()
{
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// Lowers the soft limit of the address space to what is in use plus room while it lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t room)
    {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_max, AddressSpaceInUse() + room);
        setrlimit(RLIMIT_AS, &lowered);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_{};
};

TEST(ZipArchive, EntriesOfEverySizeAreReadWhole)
{
    TempDir dir;
    for (const int size : {0, 1, 1000, (1 << 20) - 1, 1 << 20, (3 << 20) + 17}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Noise(size);
        ArchiveOf(dir, bytes);
        ZipReader reader(dir.file(QStringLiteral("a.Zip")));
        ASSERT_TRUE(reader.isOpen());
        ASSERT_EQ(reader.count(), 1);
        const std::optional<QByteArray> read = reader.read(0);
        ASSERT_TRUE(read.has_value()) << reader.error().toStdString();
        EXPECT_EQ(*read, bytes);
    }
}

TEST(ZipArchive, StoredEntriesAreReadWhole)
{
    TempDir dir;
    const QByteArray bytes = Noise(300000);
    StoredArchive(dir.file(QStringLiteral("s.Zip")), bytes);
    ZipReader reader(dir.file(QStringLiteral("s.Zip")));
    const std::optional<QByteArray> read = reader.read(0);
    ASSERT_TRUE(read.has_value()) << reader.error().toStdString();
    EXPECT_EQ(*read, bytes);
}

// An entry read in pieces comes in order and whole: at once when it is small, a piece at a time
// when it is larger than a whole read takes, and then without the memory of its size (the
// address space is limited to less than the entry while it is read).
TEST(ZipArchive, EntriesReadInPiecesComeWholeAndLargeOnesInSmallPieces)
{
    TempDir dir;
    for (const qint64 size : {qint64(100000), ZipReader::kWholeReadBytes + 5 * ZipReader::kStreamPieceBytes + 3}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Compressible(size);
        ArchiveOf(dir, bytes);
        ZipReader reader(dir.file(QStringLiteral("a.Zip")));
        qint64 at = 0;
        int pieces = 0;
        bool same = true;
        bool read = false;
        {
            const AddressSpaceLimit limit(rlim_t(size < ZipReader::kWholeReadBytes ? 256 : 32) << 20);
            read = reader.readPieces(0, [&](const char *data, qint64 n) {
                same = same && at + n <= size && std::memcmp(data, bytes.constData() + at, size_t(n)) == 0;
                at += n;
                ++pieces;
                return true;
            });
        }
        EXPECT_TRUE(read) << reader.error().toStdString();
        EXPECT_TRUE(same);
        EXPECT_EQ(at, size);
        if (size < ZipReader::kWholeReadBytes)
            EXPECT_EQ(pieces, 1);
        else
            EXPECT_GT(pieces, 40);
    }
}

// Read a piece at a time, an entry comes whole and in order whatever its size, compressed or
// stored; a damaged one (its size, its CRC or its compressed data other than recorded) is false
// with the error told; the pieces handed over before are the entry's own first bytes unless its
// compressed bytes were changed, which only the CRC at the end can tell.
TEST(ZipArchive, EntriesInflatedInPiecesComeWholeOrAreDamaged)
{
    constexpr qint64 piece = ZipReader::kStreamPieceBytes;
    TempDir dir;
    struct Entry {
        const char *what;
        QByteArray bytes;
    };
    const Entry entries[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray(1, 'x')},
        {"a piece less one", Compressible(piece - 1)},
        {"a piece", Compressible(piece)},
        {"pieces and some", Compressible(3 * piece + 17)},
        {"noise", Noise(int(2 * piece + 5))},
    };
    // Each piece must still hold its bytes during the next call, and the last one once the read
    // has returned while the reader lives: a piece is decoded on another thread meanwhile.
    const auto readAll = [](const QString &path, QByteArray &read) {
        ZipReader reader(path);
        EXPECT_TRUE(reader.isOpen());
        read.clear();
        const char *before = nullptr;
        qint64 beforeSize = 0;
        const auto stillThere = [&] {
            return !before || QByteArray(before, qsizetype(beforeSize)) == read.right(qsizetype(beforeSize));
        };
        const bool intact = reader.readPieces(0, [&](const char *data, qint64 n) {
            EXPECT_GT(n, 0);
            EXPECT_TRUE(stillThere()) << "the piece before was overwritten";
            read.append(data, qsizetype(n));
            before = data;
            beforeSize = n;
            return true;
        }, false);
        EXPECT_TRUE(stillThere()) << "the last piece was overwritten";
        return std::make_pair(intact, reader.error());
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.what);
        const QByteArray archive = ArchiveOf(dir, entry.bytes);
        QByteArray read;
        const auto [intact, error] = readAll(dir.file(QStringLiteral("a.Zip")), read);
        EXPECT_TRUE(intact) << error.toStdString();
        EXPECT_EQ(read, entry.bytes);
        StoredArchive(dir.file(QStringLiteral("s.Zip")), entry.bytes);
        EXPECT_TRUE(readAll(dir.file(QStringLiteral("s.Zip")), read).first);
        EXPECT_EQ(read, entry.bytes);
        if (entry.bytes.isEmpty())
            continue;
        const qsizetype data = archive.indexOf("e.000") + 5 + (uchar(archive[28]) | uchar(archive[29]) << 8);
        QByteArray flipped = archive;
        flipped[data + (archive.indexOf(QByteArray("PK\x01\x02", 4)) - data) / 2] ^= 0x5A;
        QByteArray crc = archive;
        crc[14] = char(crc[14] ^ 1);
        crc[archive.indexOf(QByteArray("PK\x01\x02", 4)) + 16] = crc[14];
        const quint32 compressedSize = quint32(uchar(archive[18]) | uchar(archive[19]) << 8 | uchar(archive[20]) << 16
                                               | quint32(uchar(archive[21])) << 24);
        const std::tuple<const char *, QByteArray, bool> damages[] = {
            {"size one less", WithRecordedSize(archive, quint32(entry.bytes.size() - 1)), true},
            {"size one more", WithRecordedSize(archive, quint32(entry.bytes.size() + 1)), true},
            {"other CRC", crc, true},
            {"compressed data cut short", WithField(archive, 18, 20, compressedSize / 2), true},
            {"compressed byte changed", flipped, false},
        };
        for (const auto &[damage, damaged, ownBytes] : damages) {
            SCOPED_TRACE(damage);
            const auto [whole, why] = readAll(dir.write(QStringLiteral("d.Zip"), damaged), read);
            EXPECT_FALSE(whole);
            EXPECT_FALSE(why.isEmpty());
            if (ownBytes) {
                EXPECT_TRUE(entry.bytes.startsWith(read));
            }
        }
    }
}

TEST(ZipArchive, RecordedSizeOtherThanTheDataIsDamagedWithoutTakingThatMemory)
{
    TempDir dir;
    const QByteArray bytes = Noise(5000);
    const QByteArray archive = ArchiveOf(dir, bytes);
    for (const quint32 recorded : {4999u, 5001u, 0x10000000u, 0x7FFFFF00u}) {
        SCOPED_TRACE(recorded);
        const QString path = dir.write(QStringLiteral("damaged.Zip"), WithRecordedSize(archive, recorded));
        ZipReader reader(path);
        ASSERT_TRUE(reader.isOpen());
        std::optional<QByteArray> read;
        {
            const AddressSpaceLimit limit(rlim_t(128) << 20);
            EXPECT_NO_THROW(read = reader.read(0));
        }
        EXPECT_FALSE(read.has_value());
        EXPECT_FALSE(reader.error().isEmpty());
    }
}

} // namespace
