// The recording thread and its bounded hand-over queue.
#include "RecordingWriter.h"

#include <QFileInfo>
#include <chrono>

// The log is built first and takes ownership of the ring's lock. Both sinks are set before the
// thread starts, so Run never works with a log whose notices or progress go nowhere.
RecordingWriter::RecordingWriter(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize,
                                 int32_t ZipCount, int64_t queueBytes, Notice notice, std::unique_ptr<RingLock> ring,
                                 recordingtexts::Language language)
    : log_(std::make_unique<TLogFile>(FileName, BufferSize, SegmentSize, ZipCount, std::move(ring), language)),
      queueLimit_(queueBytes), notice_(std::move(notice)), language_(language), zipPath_(log_->ZipPath),
      entryName_(QFileInfo(log_->SegPath).fileName())
{
    // Whether the recording stopped is known before its notice is passed on: a caller that
    // hears of the stop sees Stopped() at once.
    log_->SetNoticeSink([this](const QString &text) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // SegHandle below zero means the log has stopped. It is read on the thread that raised
            // the notice and stored under the lock, so Stopped() already agrees before notice_
            // runs.
            stopped_ = log_->SegHandle < 0;
        }
        if (notice_)
            notice_(text);
    });
    // Steady-clock ticks, read later without the lock. The log's progress sink beats during long
    // stores, so StoringProgresses sees movement between chunks.
    const auto beat = [this] { heartbeat_ = std::chrono::steady_clock::now().time_since_epoch().count(); };
    beat();
    log_->SetProgressSink(beat);
    stopped_ = log_->SegHandle < 0;
    // A log that did not open reports why at once, on the constructing thread.
    if (stopped_ && notice_)
        notice_(log_->Refusal());
    thread_ = std::thread([this] { Run(); });
}

RecordingWriter::~RecordingWriter()
{
    Finish();
}

bool RecordingWriter::Write(const uint8_t *Bytes, int Count)
{
    bool full = false;
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (finishing_)
            return false;
        // Empty input must not be queued, because an empty chunk is EndSegment's marker.
        if (Count <= 0)
            return true;
        // Whole chunks are dropped, never split: with a limit of 1000, 950 queued and Count 100,
        // all 100 bytes go to lost_. The notice goes out only while toldFull_ is unset.
        full = queued_ + Count > queueLimit_;
        if (full) {
            lost_ += Count;
            tell = !toldFull_;
            toldFull_ = true;
        } else {
            queue_.emplace_back(reinterpret_cast<const char *>(Bytes), Count);
            const int64_t now = segmenttime::NowUtcMs();
            // One arrival per data chunk, in queue order, holding its time, the line rate then and
            // the previous hand-over time. Run pops it together with its chunk.
            arrivals_.push_back({now, lineRate_, lastHandOver_});
            lastHandOver_ = now;
            queued_ += Count;
        }
    }
    // Told outside the lock: the mutex is not recursive, so a notice that asked this writer for
    // its counts would otherwise deadlock.
    if (tell && notice_)
        notice_(recordingtexts::Form(language_, recordingtexts::Text::QueueFull).arg(queueLimit_));
    if (!full)
        changed_.notify_all();
    return !full;
}

void RecordingWriter::SetLineRate(int baud)
{
    std::lock_guard<std::mutex> guard(lock_);
    lineRate_ = baud;
    lastHandOver_ = segmenttime::NowUtcMs(); // no byte at this rate came before
}

void RecordingWriter::Finish(const std::function<void(int64_t queued)> &progress)
{
    std::unique_lock<std::mutex> guard(lock_);
    finishing_ = true;
    changed_.notify_all();
    while (!finished_) {
        // Waits in 100 ms steps so that progress can report the bytes still queued. The callback
        // runs unlocked.
        if (changed_.wait_for(guard, std::chrono::milliseconds(100), [this] { return finished_; }))
            break;
        if (progress) {
            const int64_t queued = queued_;
            guard.unlock();
            progress(queued);
            guard.lock();
        }
    }
    guard.unlock();
    // The joinable check covers a second Finish, such as the destructor's after an explicit call.
    if (thread_.joinable())
        thread_.join();
}

void RecordingWriter::EndSegment()
{
    std::unique_lock<std::mutex> guard(lock_);
    if (finishing_)
        return;
    // An empty chunk with no arrival marks the end of a segment. Run calls log_->EndSegment when
    // it reaches the marker, after every chunk queued before it.
    queue_.emplace_back();
    const int64_t asked = ++endsAsked_;
    changed_.notify_all();
    // Markers are done in queue order, so once endsDone_ reaches this call's number its segment
    // has ended. finished_ releases the wait if the thread ended first.
    changed_.wait(guard, [&] { return endsDone_ >= asked || finished_; });
}

bool RecordingWriter::Stopped() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
}

bool RecordingWriter::StoringProgresses(std::chrono::milliseconds within) const
{
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(heartbeat_.load())};
    // Nothing queued counts as progress, so an idle writer is never reported as stuck.
    return QueuedBytes() == 0 || std::chrono::steady_clock::now() - last < within;
}

int64_t RecordingWriter::QueuedBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return queued_;
}

int64_t RecordingWriter::LostBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

int64_t RecordingWriter::StoredBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return stored_;
}

int64_t RecordingWriter::NotStoredBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lost_ + notWritten_;
}

int64_t RecordingWriter::KeptBytes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return kept_;
}

int RecordingWriter::KeptFiles() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return keptFiles_;
}

QString RecordingWriter::StoreTrouble() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return storeTrouble_;
}

QString RecordingWriter::ZipPath() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return zipPath_;
}

QString RecordingWriter::EntryName() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entryName_;
}

void RecordingWriter::Run()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return !queue_.empty() || finishing_; });
        // Finishing ends the loop only once the queue is empty, so everything queued before Finish
        // still reaches the log.
        if (queue_.empty())
            break; // finishing, and everything is stored
        QByteArray chunk = std::move(queue_.front());
        queue_.pop_front();
        segmenttime::Arrival arrival;
        if (!chunk.isEmpty()) {
            arrival = arrivals_.front();
            arrivals_.pop_front();
        }
        // The slow write runs unlocked so Write keeps queueing meanwhile. The log's results are
        // copied back under the lock for the getters.
        guard.unlock();
        heartbeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
        if (chunk.isEmpty())
            log_->EndSegment();
        else
            log_->Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()), arrival);
        const QString zipPath = log_->ZipPath;
        const QString entryName = QFileInfo(log_->SegPath).fileName();
        const bool stopped = log_->SegHandle < 0;
        heartbeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
        guard.lock();
        stopped_ = stopped;
        queued_ -= chunk.size();
        TakeCounts();
        zipPath_ = zipPath;
        entryName_ = entryName;
        if (chunk.isEmpty()) {
            // Only markers are counted here; Finish does not depend on this wake-up because it
            // polls with a timeout.
            ++endsDone_;
            changed_.notify_all();
        }
    }
    guard.unlock();
    // Close runs unlocked. The final counts and finished_ are published after it, waking Finish
    // and any EndSegment still waiting.
    log_->Close();
    guard.lock();
    TakeCounts();
    finished_ = true;
    changed_.notify_all();
}

void RecordingWriter::TakeCounts()
{
    // Every caller holds lock_, so the getters see one consistent set of counts.
    stored_ = log_->StoredBytes();
    notWritten_ = log_->NotStoredBytes();
    kept_ = log_->KeptBytes();
    keptFiles_ = log_->KeptFiles();
    storeTrouble_ = log_->StoreTrouble();
}
