// A history archive on any file, as the programs read one: opened read-only, its entries counted
// and named, each entry read whole and decoded into records (as laserexport reads a small one),
// and inflated a piece at a time into a node store with the entry's time (as every lasermon load
// does); and the file's bytes loaded as a raw recording, in pieces of an odd size. A failed read
// must say why.
#include "HistoryData.h"
#include "LaserNode.h"
#include "NodeStore.h"
#include "SegmentTime.h"
#include "TempInputFile.h"
#include "ZipArchive.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kEntriesRead = 8;
constexpr int kNodeCapacity = 1024;
constexpr int kDisMax = 32767;
constexpr int kStoreCapacity = 1 << 18; // a load beyond it fills the store, as a full one does
constexpr int kRawPiece = 1000;

void decode(const QByteArray &bytes)
{
    const int capacity = historydata::LoadCapacity(kNodeCapacity, bytes.size());
    std::vector<LaserNode> nodes(static_cast<size_t>(capacity));
    const int count = TLaserDecode().Decode(nodes.data(), capacity, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            int(bytes.size()), kDisMax);
    if (count < 0 || count > capacity)
        std::abort();
}

// Decodes length bytes, handed over by feed, into a node store (one for every input: a store of
// its own for each load costs most of the time under the sanitizers).
template <class Feed>
void load(qint64 length, const std::optional<segmenttime::SegmentTime> &time, Feed feed)
{
    static NodeStore store;
    if (!store.allocated() && !store.Allocate(kStoreCapacity))
        std::abort();
    store.Clear();
    const TLaserDecode decoder;
    segmenttime::StoreDecoder decode(decoder, store, kDisMax, time ? &*time : nullptr, length);
    feed([&decode](const char *data, qint64 size) {
        decode.Decode(reinterpret_cast<const uint8_t *>(data), int(size));
        return true;
    });
    const int count = decode.Finish();
    if (count < 0 || count != store.count() || store.count() > store.capacity())
        std::abort();
    for (int i = 0; i < store.count(); ++i)
        store[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TempInputFile file(".zip");
    const QString &path = file.write(data, size);
    ZipReader archive(path);
    if (archive.isOpen()) {
        const int count = archive.count();
        for (int i = 0; i < count && i < kEntriesRead; ++i) {
            archive.name(i);
            if (const std::optional<QByteArray> bytes = archive.read(i))
                decode(*bytes);
            else if (archive.error().isEmpty())
                std::abort();
            const std::optional<qint64> length = archive.size(i);
            if (!length)
                continue;
            bool intact = true;
            load(*length, archive.time(i), [&](const ZipReader::PieceSink &take) { intact = archive.readPieces(i, take, false); });
            if (!intact && archive.error().isEmpty())
                std::abort();
        }
    }
    load(qint64(size), std::nullopt, [&](const ZipReader::PieceSink &take) {
        for (size_t at = 0; at < size; at += kRawPiece)
            take(reinterpret_cast<const char *>(data) + at, qint64(std::min<size_t>(kRawPiece, size - at)));
    });
    return 0;
}
