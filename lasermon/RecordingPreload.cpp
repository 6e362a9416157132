#include "RecordingPreload.h"

#include "HistoryData.h"
#include "MemoryAdvice.h"
#include "NodeArray.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QByteArray>
#include <cstdint>
#include <new>

namespace {

bool IsArchiveName(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
}

// Has the kernel map (and clear) the array's pages before the decoder gets there, beside it.
void PopulatePages(LaserNode *nodes, size_t count)
{
    memoryadvice::MapAhead(nodes, count * sizeof(LaserNode));
}

} // namespace

RecordingPreload::RecordingPreload(QString path, int maxDistance, int nodeCapacity)
    : path_(std::move(path)), maxDistance_(maxDistance), thread_([this, nodeCapacity] { Run(nodeCapacity); })
{
}

RecordingPreload::~RecordingPreload()
{
    if (thread_.joinable())
        thread_.join();
}

std::optional<RecordingPreload::Result> RecordingPreload::take()
{
    if (thread_.joinable())
        thread_.join();
    return std::move(result_);
}

void RecordingPreload::Run(int nodeCapacity)
{
    try {
        Result result;
        QByteArray bytes;
        if (IsArchiveName(path_)) {
            ZipReader archive(path_);
            if (!archive.isOpen() || archive.count() < 1)
                return;
            result.entryCount = archive.count();
            result.entryName = archive.name(0);
            result.time = archive.time(0);
            std::optional<QByteArray> entry = archive.read(0);
            if (!entry)
                return;
            bytes = std::move(*entry);
        } else if (historydata::ReadDataFile(path_, bytes) != historydata::ReadStatus::Ok) {
            return;
        } else {
            result.time = segmenttime::ReadSideFile(segmenttime::SidePath(path_));
        }
        result.capacity = historydata::LoadCapacity(nodeCapacity, bytes.size());
        result.nodes = AllocateNodeArray(size_t(result.capacity));
        if (!result.nodes)
            return;
        std::thread toucher(PopulatePages, result.nodes.get(), size_t(result.capacity));
        TLaserDecode decoder;
        result.count = segmenttime::DecodeTimed(decoder, result.nodes.get(), result.capacity,
                                                reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()),
                                                maxDistance_, result.time ? &*result.time : nullptr, result.times);
        toucher.join();
        if (result.count > 0)
            result_ = std::move(result);
    } catch (const std::exception &) {
        // The window's own load tells what went wrong.
    }
}
