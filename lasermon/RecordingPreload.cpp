/*
 * Runs the startup decode on a thread started by the constructor and hands its result over through
 * take, which joins that thread. Completion is reported through whenDone: under mutex_ either the
 * thread has already ended and the callback is queued at once, or it is stored and Run queues it
 * when the decode ends, so it is posted once whichever side comes first. A decode that fails,
 * throws or yields no records leaves result_ empty.
 */
#include "RecordingPreload.h"

#include "RecordNames.h"
#include "RecordingLoad.h"
#include "ZipArchive.h"

namespace {

bool IsArchiveName(const QString &path)
{
    // Compares, in upper case, the text after the part RemoveExtension keeps, so "run.zip" and
    // "RUN.Zip" both count as archives.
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

void RecordingPreload::whenDone(QObject *context, std::function<void()> done)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
        // The decode is over and done_ will never be read again, so the callback is queued at once
        // instead of being stored.
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        return;
    }
    context_ = context;
    done_ = std::move(done);
}

std::optional<RecordingPreload::Result> RecordingPreload::take()
{
    if (thread_.joinable())
        thread_.join();
    // Joining first means result_ is no longer written by the decode thread when it is moved out.
    return std::move(result_);
}

void RecordingPreload::Run(int nodeCapacity)
{
    Decode(nodeCapacity);
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // Only a callback registered before the end is queued here; a later whenDone sees ended_ and
    // queues its own.
    if (done_)
        QMetaObject::invokeMethod(context_, std::move(done_), Qt::QueuedConnection);
}

void RecordingPreload::Decode(int nodeCapacity)
{
    using recordingload::Decoding;
    try {
        Result result;
        TLaserDecode decoder;
        if (IsArchiveName(path_)) {
            ZipReader archive(path_);
            // An archive that cannot be opened or holds no entries gives no result.
            if (!archive.isOpen() || archive.count() < 1)
                return;
            result.entryCount = archive.count();
            result.entryName = archive.name(0);
            result.time = archive.time(0);
            if (recordingload::DecodeEntry(archive, 0, decoder, maxDistance_, nodeCapacity, result.time,
                                           Decoding::BesideReading, result.nodes)
                != recordingload::Outcome::Ok)
                return;
        } else {
            result.time = segmenttime::ReadSideFile(segmenttime::SidePath(path_));
            if (recordingload::DecodeRawFile(path_, decoder, maxDistance_, nodeCapacity, result.time,
                                             Decoding::BesideReading, result.nodes)
                != recordingload::Outcome::Ok)
                return;
        }
        // A file that decoded cleanly but to zero records also gives no result, so the window's
        // own load handles it.
        if (result.nodes.count() > 0)
            result_ = std::move(result);
    } catch (const std::exception &) {
        // The window's own load tells what went wrong.
    }
}
