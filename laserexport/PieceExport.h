// Decoding and formatting a recording on several threads at once, with the output in order and
// the bytes of one decode of each part. The recording comes as parts (archive entries, a raw
// file), each decoded on its own as lasermon loads it, and each part as buffers of its bytes in
// order. The buffers are cut into pieces of about kPieceBytes that end just after an end byte
// (bit 7 set); the bytes after a part's last end byte wait for the rest of their packet or text
// run. Worker threads decode the pieces (a piece cut at an end byte decodes to the nodes one
// decode of its whole part gives for those bytes) and format their nodes, each knowing the index
// of its first node as soon as the piece before it is decoded; the calling thread writes the
// formatted pieces in order. At most kPiecesInFlight pieces are held, so the memory taken does
// not grow with the recording's size.
#pragma once

#include "LaserNode.h"
#include "NodeCsv.h"

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PieceExport {
public:
    // Formats the count nodes of a piece into out: starts[i] is node i's offset from byteBase,
    // the recording's byte at which the piece begins; firstNode is the index of nodes[0].
    using Format = std::function<void(nodecsv::TextBuffer &out, const LaserNode *nodes, const int32_t *starts,
                                      int count, int64_t firstNode, int64_t byteBase)>;
    // Writes formatted bytes; false when that failed.
    using Write = std::function<bool(const char *data, size_t size)>;

    // format and write may be empty: the nodes are then only counted.
    PieceExport(int disMax, int workers, Format format, Write write);
    ~PieceExport();
    PieceExport(const PieceExport &) = delete;
    PieceExport &operator=(const PieceExport &) = delete;

    // The next bytes of the current part: size bytes at data, kept alive by holder until they
    // are decoded. False once a write has failed.
    bool add(std::shared_ptr<const QByteArray> holder, const uint8_t *data, size_t size);
    bool add(std::shared_ptr<const QByteArray> bytes);
    // The current part has ended; the next bytes begin the next part. False once a write failed.
    bool endPart();
    // Decodes, formats and writes everything handed over; false when a write failed.
    bool finish();

    int64_t nodes() const { return nodesWritten_; }
    // Bytes of the recording handed over so far.
    int64_t bytes() const { return position_; }

    static constexpr size_t kPieceBytes = size_t(64) << 10;
    static constexpr size_t kPiecesInFlight = 5;

private:
    struct Job {
        std::shared_ptr<const QByteArray> holder;
        const uint8_t *data = nullptr;
        size_t size = 0;
        bool partEnd = false; // the last piece of its part: decoded as a whole stream ends
        int64_t byteBase = 0;
        int count = -1;       // nodes, once decoded
        int64_t firstNode = -1;
        bool done = false;
        nodecsv::TextBuffer out;
    };

    // Queues the pending piece (as a part's last when partEnd), then makes the given one pending.
    bool queuePending(bool partEnd);
    // Makes the bytes held back after the part's last end byte so far a piece of their own.
    bool queueHeld();
    bool push(std::unique_ptr<Job> job);
    // Sets the first node index of every queued piece whose predecessor is decoded.
    void settleFirstNodes();
    // Waits for the oldest piece, writes it and drops it; called with lock held.
    void writeOldest(std::unique_lock<std::mutex> &lock);
    void work();
    // The nodes of a piece when they are only counted: decoded without their offsets.
    int countNodes(const TLaserDecode &decoder, LaserNode *nodes, int room, const Job &job) const;

    const int disMax_;
    const Format format_;
    const Write write_;

    // Cutting (calling thread only).
    std::unique_ptr<Job> pending_; // the last piece cut, queued when it is known whether more follows
    std::vector<uint8_t> held_;    // the part's bytes after its last end byte so far
    int64_t heldBase_ = 0;
    int64_t position_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Job>> jobs_;
    size_t taken_ = 0;           // jobs_[0 .. taken_) are taken by workers
    int64_t nodesWritten_ = 0;   // nodes of the pieces written and dropped
    bool writeFailed_ = false;
    bool stopping_ = false;
    std::vector<nodecsv::TextBuffer> spare_; // buffers of written pieces, for the next ones
    std::vector<std::thread> workers_;
};
