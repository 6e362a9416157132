// Decoding a recording into a node store a piece at a time.
#include "RecordingLoad.h"

#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace recordingload {

namespace {

constexpr qint64 kRawPieceBytes = qint64(1) << 20;

// Hands the pieces of a segment to its decoder, on the calling thread or on a thread of its own
// that decodes one piece while the caller reads the next. A piece must stay as it is until the
// call after its own has returned, and the last one until the feeder has finished (as
// ZipReader::readPieces keeps its pieces).
class PieceFeeder {
public:
    PieceFeeder(segmenttime::StoreDecoder &decode, Decoding decoding) : decode_(decode)
    {
        if (decoding == Decoding::BesideReading)
            thread_ = std::thread([this] { Run(); });
    }
    ~PieceFeeder()
    {
        if (!thread_.joinable())
            return;
        Wait();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PieceFeeder(const PieceFeeder &) = delete;
    PieceFeeder &operator=(const PieceFeeder &) = delete;

    void Feed(const char *data, qint64 size)
    {
        if (!thread_.joinable()) {
            decode_.Decode(reinterpret_cast<const uint8_t *>(data), int(size));
            return;
        }
        Wait();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            data_ = data;
            size_ = size;
            busy_ = true;
        }
        changed_.notify_all();
    }
    // The segment has ended: the records added in all.
    int Finish()
    {
        if (thread_.joinable())
            Wait();
        return decode_.Finish();
    }

private:
    // Until the piece handed over last is decoded; a failure there is thrown here.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_)
                return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                decode_.Decode(reinterpret_cast<const uint8_t *>(data_), int(size_));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            busy_ = false;
            changed_.notify_all();
        }
    }

    segmenttime::StoreDecoder &decode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char *data_ = nullptr;
    qint64 size_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

const segmenttime::SegmentTime *TimeOf(const std::optional<segmenttime::SegmentTime> &time)
{
    return time ? &*time : nullptr;
}

} // namespace

Outcome DecodeEntry(ZipReader &archive, int index, const TLaserDecode &decoder, int disMax, int capacity,
                    const std::optional<segmenttime::SegmentTime> &time, Decoding decoding, NodeStore &store)
{
    const std::optional<qint64> size = archive.size(index);
    if (!size)
        return Outcome::Unreadable;
    if (!store.Allocate(historydata::LoadCapacity(capacity, *size)))
        return Outcome::NoStore;
    segmenttime::StoreDecoder decode(decoder, store, disMax, TimeOf(time), *size);
    PieceFeeder feeder(decode, decoding);
    const bool intact = archive.readPieces(
        index,
        [&](const char *data, qint64 n) {
            feeder.Feed(data, n);
            return true;
        },
        false);
    feeder.Finish();
    return intact ? Outcome::Ok : Outcome::Unreadable;
}

Outcome DecodeRawFile(const QString &path, const TLaserDecode &decoder, int disMax, int capacity,
                      const std::optional<segmenttime::SegmentTime> &time, Decoding decoding, NodeStore &store)
{
    if (!QFileInfo::exists(path))
        return Outcome::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    const qint64 size = file.size();
    if (size > historydata::kLargestDataFile)
        return Outcome::TooLarge;
    if (!store.Allocate(historydata::LoadCapacity(capacity, size)))
        return Outcome::NoStore;
    // Read in turn into two pieces, so the one handed over last stays as it is while the next is
    // read; they outlive the feeder, which may still be decoding the last.
    QByteArray pieces[2] = {QByteArray(qsizetype(kRawPieceBytes), Qt::Uninitialized),
                            QByteArray(qsizetype(kRawPieceBytes), Qt::Uninitialized)};
    segmenttime::StoreDecoder decode(decoder, store, disMax, TimeOf(time), size);
    PieceFeeder feeder(decode, decoding);
    int turn = 0;
    for (qint64 done = 0; done < size; turn ^= 1) {
        const qint64 got = file.read(pieces[turn].data(), std::min(kRawPieceBytes, size - done));
        if (got < 0)
            return Outcome::Unreadable;
        if (got == 0)
            break; // the file has become shorter: what was there is loaded
        feeder.Feed(pieces[turn].constData(), got);
        done += got;
    }
    feeder.Finish();
    return Outcome::Ok;
}

} // namespace recordingload
