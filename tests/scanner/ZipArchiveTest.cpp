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

// Writes a new uncompressed size into the local header and the central directory entry.
QByteArray WithRecordedSize(QByteArray archive, quint32 size)
{
    const auto put = [&archive, size](qsizetype signature, int offset) {
        ASSERT_GE(signature, 0);
        for (int i = 0; i < 4; ++i)
            archive[signature + offset + i] = char(size >> (8 * i));
    };
    put(archive.indexOf(QByteArray("PK\x03\x04", 4)), 22);
    put(archive.indexOf(QByteArray("PK\x01\x02", 4)), 24);
    return archive;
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
        QByteArray bytes(qsizetype(size), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + i / 4093) & 0xFF);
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
