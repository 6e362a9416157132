// The recording writer: the raw bytes received from the scanner go, unchanged, through a write
// buffer into numbered segment files; each finished segment is packed into a ZIP archive of a
// ring, so a recording can run without end in bounded disk space. Synchronous and used on one
// thread: in the program, RecordingWriter runs it on the recording thread.
#pragma once

#include "FileIdentity.h"
#include "RecordingRing.h"
#include "RecordingTexts.h"
#include "RingLock.h"
#include "ZipArchive.h"
#include "SegmentTime.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;

class TLogFile {
public:
    // FileName: the name the user chose; its extension is dropped to form the base of every
    // file name. Sizes in bytes. ring: the ring's lock, taken by the start, whose ring names
    // every file; when none is given the writer takes the ring of FileName, and stays closed
    // (Refusal says why) when another recording has it.
    // language: that of the notices and the refusal; Chinese is the window's.
    TLogFile(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize, int32_t ZipCount,
             std::unique_ptr<RingLock> ring = nullptr,
             recordingtexts::Language language = recordingtexts::Language::Chinese);
    ~TLogFile();
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;

    // Appends Count received bytes; false only when the writer is closed. arrival: when they
    // came and at which line rate, kept as the segment's time (see SegmentTime); a change of
    // the line rate begins a new segment. Without (rate 0) the segment keeps no time.
    bool Write(const uint8_t *Bytes, int Count, const segmenttime::Arrival &arrival = {});
    // Ends the current segment now: what is buffered is written, the segment goes into the
    // archive, and the next bytes start the next segment of the ring. Nothing happens while the
    // segment holds no byte.
    void EndSegment();
    // Writes what is buffered, moves the last segment into the archive, closes the writer and
    // lets go of the ring.
    void Close();
    // Receives a short text for the user when data could not be stored as intended. A segment
    // that could not be archived and is kept on disk is told once per recording; bytes that
    // could not be stored (a segment file that could not be created or written, or that was
    // deleted) are told once each time storing stops working.
    void SetNoticeSink(std::function<void(const QString &)> sink) { noticeSink_ = std::move(sink); }
    // Called as an archive add makes progress (after each piece compressed).
    void SetProgressSink(std::function<void()> sink) { progressSink_ = std::move(sink); }

    // Bytes handed in that are in a segment file (or in an archive) now; bytes handed in that
    // could not be stored and are lost. Buffered bytes are neither yet.
    int64_t StoredBytes() const { return stored_; }
    int64_t NotStoredBytes() const { return notStored_; }
    // Bytes of segments that could not go into the ring and are kept beside it in ".kept"
    // files, and the number of those files: not in StoredBytes.
    int64_t KeptBytes() const { return kept_; }
    int KeptFiles() const { return keptFiles_; }
    // Bytes recorded in archives the ring removed to make room as it wrapped: stored until then.
    int64_t DroppedBytes() const { return dropped_; }
    // Why bytes cannot be stored now (the system's reason); empty while storing works.
    const QString &StoreTrouble() const { return storeTrouble_; }

    // Why the writer is closed without having recorded: its ring belongs to another recording.
    const QString &Refusal() const { return refusal_; }

    int32_t SegIndex = 0;      // current segment within the current archive, 0..99
    int32_t SegHandle = -1;    // -1 closed, 0 segment file not created yet, > 0 open
    QString SegPath;           // current segment file
    QString ZipPath;           // current archive
    int32_t BufCount = 0;      // bytes held in WriteBuffer
    uint32_t BufferSize;       // capacity of WriteBuffer
    std::unique_ptr<uint8_t[]> WriteBuffer;
    int32_t SegWritten = 0;    // bytes written into the current segment file (buffer not counted)
    int32_t SegmentSize;       // size at which a segment is finished
    int32_t ZipCount;          // archives in the ring
    int32_t ZipIndex = 0;      // current archive in the ring

private:
    enum Trouble { ArchiveFailed, NameTaken, RingTaken, RingFilesGone, TimeNotSaved, TroubleKinds };

    // What the recording knows of an archive it wrote: the file as its last add left it, and
    // the bytes recorded in it.
    struct WrittenArchive {
        std::optional<FileIdentity> file;
        int64_t bytes = 0;
        // Whether the file at path is still the one this describes, unchanged.
        bool IsAt(const QString &path) const;
    };

    // Adds the closed segment file at path to the current archive under the segment's name, only
    // into the ring's archive there.
    ziparchive::RingAdd AddToZip(const QString &path);
    // After an add that found no archive of the ring at its name (gone, or another file there):
    // what went away is counted and told; the segment is kept beside the ring, or counted as not
    // stored when it went away too; the ring stops when the name is not its own or the ring is
    // taken. Whether it goes on (with the next segment).
    bool ArchiveNotFound(const QString &path, const std::optional<FileIdentity> &segment);
    // Writes what is buffered, finishes the segment and goes on with the next.
    void RollSegment();
    // The next segment of the ring, not created yet.
    void NextSegment();
    void RollArchive();
    void Flush(const uint8_t *Bytes, int Count);
    // Writes Count bytes into the segment file, creating it first when it is not there yet;
    // what cannot be written is counted as not stored.
    void Store(const uint8_t *Bytes, int Count);
    bool CreateSegment();
    void WriteSegment(const uint8_t *Bytes, int Count);
    // True while the open segment file is still in a folder; when it was deleted, its bytes
    // are counted as not stored, told, and the segment is begun again.
    bool SegmentStillThere();
    // Ends the segment a failed write cut short: kept when it holds bytes, removed when empty.
    void EndFailedSegment();
    // Closes the segment file and moves it into the archive; the file stays when that fails.
    // False when the segment held no byte (its file is removed) or was deleted: the ring does
    // not move on then.
    bool FinishSegment();
    // Keeps the closed segment file at path beside the ring under a name the ring never comes
    // back to, counted as kept; where it is now.
    QString KeepSegment(const QString &path);
    // Whether the ring may write: its lock files are still its own (taken again when they went
    // away, with their folder, say) and what went away with them is counted and told. False
    // when it may not write now: another recording holds its lock now (the ring stops, or stop
    // receives why it must), or the lock file cannot be made (told as bytes not stored; trouble
    // receives the reason).
    bool RingStillOurs(QString *stop = nullptr, QString *trouble = nullptr);
    // Bytes recorded in archives of the ring that were removed or replaced since, now counted
    // as not stored; first receives the first such archive.
    int64_t CountGoneArchives(QString *first);
    // Whether the file at the ring's archive j is the ring's: the file this recording wrote
    // last (carried from its last add), or one carrying the ring's identity.
    bool IsRingsArchive(int j) const;
    // Stops the ring where it is: nothing more is written; told once, with the segment kept
    // beside the ring when there is one.
    void StopRing(const QString &why, const QString &kept = QString());
    QString Text(recordingtexts::Text text) const { return recordingtexts::Form(language_, text); }
    void Tell(Trouble kind, const QString &text);
    // Bytes could not be stored: counted, and told when storing worked until now.
    void StoreFailed(int64_t bytes, const QString &text, const QString &reason);

    RecordingRing names_; // every name of the ring's files
    std::unique_ptr<RingLock> ring_;
    QString refusal_;
    QString zipError_; // why the last archive add failed
    ziparchive::ArchiveHead zipHead_; // the current archive's head, carried from add to add
    std::unique_ptr<QFile> segFile_;
    segmenttime::SegmentClock segClock_; // the current segment's time, saved beside it as it grows
    std::function<void(const QString &)> noticeSink_;
    std::function<void()> progressSink_;
    const recordingtexts::Language language_;
    bool told_[TroubleKinds] = {};
    int64_t stored_ = 0;
    int64_t notStored_ = 0;
    int64_t kept_ = 0;
    int keptFiles_ = 0;
    int64_t dropped_ = 0;
    std::vector<WrittenArchive> written_; // by archive number
    QString storeTrouble_;
};
