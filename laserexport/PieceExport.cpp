// Decoding and formatting a recording on several threads at once.
#include "PieceExport.h"

#include <algorithm>

namespace {

// Bit 7 marks a byte that ends a packet or text run; pieces are cut only just after one.
constexpr uint8_t kEndBit = 0x80;

bool IsEnd(uint8_t byte)
{
    return (byte & kEndBit) != 0;
}

// Length of the first piece of size bytes at data: about PieceExport::kPieceBytes, ending just
// after an end byte; up to the next end byte when there is none before; all of it when data ends
// with an end byte and is short enough.
size_t FirstPiece(const uint8_t *data, size_t size)
{
    if (size <= PieceExport::kPieceBytes)
        return size;
    const auto from = std::make_reverse_iterator(data + PieceExport::kPieceBytes);
    // base() of the reverse hit points just past the end byte, or at data when the first
    // kPieceBytes hold none; e.g. a last end byte at offset 65000 gives a 65001-byte piece.
    const uint8_t *cut = std::find_if(from, std::make_reverse_iterator(data), IsEnd).base();
    if (cut == data) { // a text run longer than a piece
        const uint8_t *const next = std::find_if(data + PieceExport::kPieceBytes, data + size, IsEnd);
        cut = next == data + size ? next : next + 1;
    }
    return size_t(cut - data);
}

} // namespace

PieceExport::PieceExport(int disMax, int workers, Format format, Write write)
    : disMax_(disMax), format_(std::move(format)), write_(std::move(write))
{
    // At least one worker runs, even when workers is zero or less.
    for (int i = 0; i < std::max(workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
}

PieceExport::~PieceExport()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Set under the lock so no worker misses it between its check and its wait; pieces that
        // finish has not written are dropped.
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

bool PieceExport::add(std::shared_ptr<const QByteArray> bytes)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes->constData());
    const size_t size = size_t(bytes->size());
    return add(std::move(bytes), data, size);
}

bool PieceExport::add(std::shared_ptr<const QByteArray> holder, const uint8_t *data, size_t size)
{
    const uint8_t *const end = data + size;
    // position_ counts the whole buffer at once, held bytes included.
    int64_t at = position_; // the recording's byte at data
    position_ += int64_t(size);
    // The previous buffer's tail is completed up to this buffer's first end byte and queued as a
    // piece of its own; with no end byte here the whole buffer joins it.
    if (!held_.empty()) {
        const uint8_t *const first = std::find_if(data, end, IsEnd);
        held_.insert(held_.end(), data, first == end ? end : first + 1);
        if (first == end)
            return !writeFailed_;
        at += first + 1 - data;
        data = first + 1;
        if (!queueHeld())
            return false;
    }
    // cut is just after the last end byte, or data when there is none; the bytes after it are
    // held.
    const uint8_t *const cut = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(data), IsEnd).base();
    while (data < cut) {
        const size_t piece = FirstPiece(data, size_t(cut - data));
        auto job = std::make_unique<Job>();
        job->holder = holder;
        job->data = data;
        job->size = piece;
        job->byteBase = at;
        // The previous piece is queued only now, when another follows, so it is known not to be
        // the part's last.
        if (!queuePending(false))
            return false;
        pending_ = std::move(job);
        data += piece;
        at += int64_t(piece);
    }
    held_.assign(cut, end);
    heldBase_ = at;
    return !writeFailed_;
}

bool PieceExport::endPart()
{
    // The held tail becomes the last piece, and queuePending(true) marks what is then pending; an
    // empty part queues nothing.
    if (!held_.empty() && !queueHeld())
        return false;
    return queuePending(true);
}

bool PieceExport::queueHeld()
{
    // Copied because held_ is reused; data is read before whole moves into holder, which keeps
    // that array alive.
    auto whole = std::make_shared<const QByteArray>(reinterpret_cast<const char *>(held_.data()),
                                                    qsizetype(held_.size()));
    auto job = std::make_unique<Job>();
    job->data = reinterpret_cast<const uint8_t *>(whole->constData());
    job->size = held_.size();
    job->byteBase = heldBase_;
    job->holder = std::move(whole);
    held_.clear();
    if (!queuePending(false))
        return false;
    pending_ = std::move(job);
    return true;
}

bool PieceExport::queuePending(bool partEnd)
{
    if (!pending_)
        return !writeFailed_;
    pending_->partEnd = partEnd;
    return push(std::move(pending_));
}

bool PieceExport::push(std::unique_ptr<Job> job)
{
    std::unique_lock<std::mutex> lock(lock_);
    // The calling thread writes the oldest pieces itself until fewer than kPiecesInFlight are
    // queued.
    while (jobs_.size() >= kPiecesInFlight)
        writeOldest(lock);
    if (!spare_.empty()) {
        job->out = std::move(spare_.back());
        spare_.pop_back();
    }
    jobs_.push_back(std::move(job));
    settleFirstNodes();
    lock.unlock();
    changed_.notify_all();
    return !writeFailed_;
}

bool PieceExport::finish()
{
    if (!endPart())
        return false;
    std::unique_lock<std::mutex> lock(lock_);
    while (!jobs_.empty())
        writeOldest(lock);
    return !writeFailed_;
}

void PieceExport::settleFirstNodes()
{
    // Indices run on from the nodes written; the walk stops after the first undecoded piece. E.g.
    // nodesWritten_ 100 and an oldest piece of 40 nodes give the next one 140.
    int64_t next = nodesWritten_;
    for (const std::unique_ptr<Job> &job : jobs_) {
        if (job->firstNode < 0)
            job->firstNode = next;
        if (job->count < 0)
            return;
        next = job->firstNode + job->count;
    }
}

void PieceExport::writeOldest(std::unique_lock<std::mutex> &lock)
{
    changed_.wait(lock, [this] { return jobs_.front()->done; });
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Only the worker that took a piece sets done, so removing the front shifts every taken index
    // down by one.
    --taken_;
    nodesWritten_ += job->count;
    settleFirstNodes();
    if (!writeFailed_ && write_ && job->out.size() > 0) {
        // Unlocked while writing so workers go on; after a failed write, pieces are still drained
        // but not written.
        lock.unlock();
        const bool written = write_(job->out.data(), job->out.size());
        lock.lock();
        writeFailed_ = writeFailed_ || !written;
    }
    job->out.clear();
    spare_.push_back(std::move(job->out));
}

int PieceExport::countNodes(const TLaserDecode &decoder, LaserNode *nodes, int room, const Job &job) const
{
    const int size = int(job.size);
    return job.partEnd ? decoder.Decode(nodes, room, job.data, size, disMax_)
                       : decoder.DecodePiece(nodes, room, job.data, size, disMax_);
}

void PieceExport::work()
{
    TLaserDecode decoder;
    std::vector<LaserNode> nodes;
    std::vector<int32_t> starts;
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(lock_);
            changed_.wait(lock, [this] { return stopping_ || taken_ < jobs_.size(); });
            if (stopping_)
                return;
            job = jobs_[taken_++].get();
        }
        // Every node takes at least two bytes.
        const size_t room = job->size / 2 + 1;
        // A 10-byte piece makes room for 6 nodes; the buffers only grow and serve every piece this
        // worker takes.
        if (nodes.size() < room) {
            nodes.resize(room);
            starts.resize(room);
        }
        const int count = format_ ? decoder.DecodeWithStarts(nodes.data(), starts.data(), int(room), job->data,
                                                             int(job->size), disMax_, !job->partEnd)
                                  : countNodes(decoder, nodes.data(), int(room), *job);
        int64_t firstNode = 0;
        {
            std::unique_lock<std::mutex> lock(lock_);
            job->count = count;
            settleFirstNodes();
            changed_.notify_all();
            // The count may settle later pieces' indices, so others are woken; this one waits
            // until every earlier piece is decoded.
            changed_.wait(lock, [this, job] { return stopping_ || job->firstNode >= 0; });
            if (stopping_)
                return;
            firstNode = job->firstNode;
        }
        if (format_ && count > 0)
            format_(job->out, nodes.data(), starts.data(), count, firstNode, job->byteBase);
        // The input bytes are released once decoded and formatted, before the piece is written.
        job->holder.reset();
        {
            std::lock_guard<std::mutex> lock(lock_);
            job->done = true;
        }
        changed_.notify_all();
    }
}
