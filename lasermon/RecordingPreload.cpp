#include "RecordingPreload.h"

#include "HistoryData.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QByteArray>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

bool IsArchiveName(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
}

// Has the kernel map (and clear) the array's pages before the decoder gets there. It only
// populates the page tables and never writes into a page, so it may run beside the decoder; a
// page the decoder reached first is left as it is. Where the system cannot, nothing happens.
void PopulatePages(const uint32_t *words, size_t count)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<uintptr_t>(words);
    const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + count * sizeof(uint32_t)) & ~(kPage - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)words;
    (void)count;
#endif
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
        if (!result.nodes.Allocate(historydata::LoadCapacity(nodeCapacity, bytes.size())))
            return;
        std::thread toucher(PopulatePages, result.nodes.words(), size_t(result.nodes.capacity()));
        TLaserDecode decoder;
        segmenttime::DecodeTimedInto(decoder, result.nodes, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     int(bytes.size()), maxDistance_, result.time ? &*result.time : nullptr);
        toucher.join();
        if (result.nodes.count() > 0)
            result_ = std::move(result);
    } catch (const std::exception &) {
        // The window's own load tells what went wrong.
    }
}
