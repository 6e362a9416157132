#include "RecordingPreload.h"

#include "HistoryData.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QByteArray>
#include <cstdint>
#include <future>

namespace {

bool IsArchiveName(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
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
        TLaserDecode decoder;
        if (IsArchiveName(path_)) {
            if (!ReadEntry(decoder, nodeCapacity, result))
                return;
        } else {
            QByteArray bytes;
            if (historydata::ReadDataFile(path_, bytes) != historydata::ReadStatus::Ok)
                return;
            result.time = segmenttime::ReadSideFile(segmenttime::SidePath(path_));
            if (!result.nodes.Allocate(historydata::LoadCapacity(nodeCapacity, bytes.size())))
                return;
            segmenttime::StoreDecoder decode(decoder, result.nodes, maxDistance_, result.time ? &*result.time : nullptr,
                                             bytes.size());
            decode.Take(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
            decode.Finish();
        }
        if (result.nodes.count() > 0)
            result_ = std::move(result);
    } catch (const std::exception &) {
        // The window's own load tells what went wrong.
    }
}

bool RecordingPreload::ReadEntry(const TLaserDecode &decoder, int nodeCapacity, Result &result)
{
    ZipReader archive(path_);
    if (!archive.isOpen() || archive.count() < 1)
        return false;
    result.entryCount = archive.count();
    result.entryName = archive.name(0);
    result.time = archive.time(0);
    const std::optional<qint64> size = archive.size(0);
    if (!size || !result.nodes.Allocate(historydata::LoadCapacity(nodeCapacity, *size)))
        return false;
    // Each piece is decoded on a thread of its own while the next one is inflated here.
    segmenttime::StoreDecoder decode(decoder, result.nodes, maxDistance_, result.time ? &*result.time : nullptr, *size);
    std::future<void> decoding;
    const bool intact = archive.readPieces(
        0,
        [&](const char *data, qint64 n) {
            if (decoding.valid())
                decoding.get();
            decode.Take(reinterpret_cast<const uint8_t *>(data), int(n));
            decoding = std::async(std::launch::async, [&decode] { decode.Decode(); });
            return true;
        },
        false);
    if (decoding.valid())
        decoding.get();
    decode.Finish();
    return intact;
}
