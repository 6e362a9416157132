// A history archive on any file, as lasermon loads one: opened read-only, its entries counted and
// named, each entry read into memory (checked against its CRC) and decoded as a recording.
#include "HistoryData.h"
#include "LaserNode.h"
#include "TempInputFile.h"
#include "ZipArchive.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr int kEntriesRead = 8;
constexpr int kNodeCapacity = 1024;
constexpr int kDisMax = 32767;

void decode(const QByteArray &bytes)
{
    const int capacity = historydata::LoadCapacity(kNodeCapacity, bytes.size());
    std::vector<LaserNode> nodes(static_cast<size_t>(capacity));
    const int count = TLaserDecode().Decode(nodes.data(), capacity, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            int(bytes.size()), kDisMax);
    if (count < 0 || count > capacity)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TempInputFile file(".zip");
    const QString &path = file.write(data, size);
    ZipReader archive(path);
    if (!archive.isOpen())
        return 0;
    const int count = archive.count();
    for (int i = 0; i < count && i < kEntriesRead; ++i) {
        archive.name(i);
        if (const std::optional<QByteArray> bytes = archive.read(i))
            decode(*bytes);
        else if (archive.error().isEmpty())
            std::abort();
    }
    // The same file as a raw recording.
    QByteArray raw;
    if (historydata::ReadDataFile(path, raw) == historydata::ReadStatus::Ok && raw.size() != qsizetype(size))
        std::abort();
    return 0;
}
