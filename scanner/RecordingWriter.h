// A recording that runs on a thread of its own: the caller (the live loop's tick) only hands
// each received chunk over, and the recording thread writes segment files, compresses them and
// appends them to the archives through a TLogFile. The hand-over is a queue bounded in bytes; a
// chunk that does not fit is counted as lost and told once, never dropped silently. Finishing
// waits until every queued byte is in a complete archive. Qt Core only, no widgets: what the user
// must hear of comes out through a notice function, called on the recording thread.
#pragma once

#include "LogFile.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class RecordingWriter {
public:
    using Notice = std::function<void(const QString &)>;

    // Starts recording under FileName with the sizes of TLogFile, in the ring that ring locks
    // (see TLogFile); queueBytes bounds the bytes waiting for the recording thread; notices come
    // in language. Throws std::bad_alloc when the buffers cannot be had.
    RecordingWriter(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize, int32_t ZipCount,
                    int64_t queueBytes, Notice notice, std::unique_ptr<RingLock> ring = nullptr,
                    recordingtexts::Language language = recordingtexts::Language::Chinese);
    // Finishes the recording (see Finish).
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    // Hands Count bytes to the recording thread; never waits for the disk. False when the
    // recording is finishing or the queue had no room (the bytes are then counted as lost).
    // The bytes are taken as arrived now, at the line rate last set.
    bool Write(const uint8_t *Bytes, int Count);
    // The line rate of the bytes handed over from now on (0: not known, they keep no time); a
    // change begins a new segment. Set when the line opens: no byte came before.
    void SetLineRate(int baud);
    // Stops taking bytes, waits until the recording thread has stored every queued byte and
    // closed the writer. progress, when given, is called about every 100 ms while it waits,
    // with the bytes still queued.
    void Finish(const std::function<void(int64_t queued)> &progress = {});
    // Ends the current segment after every byte handed over so far and waits until it is in its
    // archive; the recording goes on with the next segment of the ring (a device that went away).
    void EndSegment();

    // Whether the recording stopped by itself: its ring met another recording's archive (told
    // through the notice). Bytes handed over afterwards are not stored.
    bool Stopped() const;

    // Whether storing goes on: nothing waits to be stored, or the recording thread made progress
    // (a chunk stored, a piece of an add compressed) within the last within.
    bool StoringProgresses(std::chrono::milliseconds within) const;

    int64_t QueuedBytes() const;
    int64_t LostBytes() const;   // bytes that found the queue full
    // Bytes in segment files or archives now (not those in the queue or the write buffer).
    int64_t StoredBytes() const;
    // Bytes lost: those that found the queue full and those the disk did not take.
    int64_t NotStoredBytes() const;
    // Bytes kept beside the ring in ".kept" files (segments that could not go into it), and
    // how many such files: neither stored nor lost.
    int64_t KeptBytes() const;
    int KeptFiles() const;
    // Why the disk takes no bytes now (the system's reason); empty while storing works.
    QString StoreTrouble() const;
    // The archive the recording thread writes into now.
    QString ZipPath() const;
    // The entry name of the segment the recording thread writes now.
    QString EntryName() const;

private:
    void Run();
    // Copies the writer's counts for other threads; called on the recording thread, locked.
    void TakeCounts();

    std::unique_ptr<TLogFile> log_;
    const int64_t queueLimit_;
    Notice notice_;
    const recordingtexts::Language language_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    std::deque<segmenttime::Arrival> arrivals_; // one for each chunk of bytes in the queue
    int lineRate_ = 0;
    int64_t lastHandOver_ = 0; // when the last chunk was handed over, or the line rate set
    int64_t queued_ = 0;
    int64_t lost_ = 0;
    int64_t stored_ = 0;     // as the writer counts them
    int64_t notWritten_ = 0; // bytes the writer could not store
    int64_t kept_ = 0;
    int keptFiles_ = 0;
    QString storeTrouble_;
    QString zipPath_;
    QString entryName_;
    int64_t endsAsked_ = 0; // segment ends queued (an empty chunk in the queue marks each)
    int64_t endsDone_ = 0;
    bool finishing_ = false;
    bool finished_ = false;
    bool toldFull_ = false;
    bool stopped_ = false;
    std::atomic<std::chrono::steady_clock::rep> heartbeat_; // when the recording thread last made progress
    std::thread thread_;
};
