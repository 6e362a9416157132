// The recording writer: the raw bytes received from the scanner go, unchanged, through a write
// buffer into numbered segment files; each finished segment is packed into a ZIP archive of a
// ring, so a recording can run without end in bounded disk space. Synchronous and used on one
// thread: in the program, RecordingWriter runs it on the recording thread.
#pragma once

#include "RingLock.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;

class TLogFile {
public:
    // FileName: the name the user chose; its extension is dropped to form the base of every
    // file name. Sizes in bytes. ring: the ring's lock, taken by the start; when none is given
    // the writer takes it, and stays closed (Refusal says why) when another recording has it.
    TLogFile(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize, int32_t ZipCount,
             std::unique_ptr<RingLock> ring = nullptr);
    ~TLogFile();
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;

    bool Open(const QString &FileName);
    // Appends Count received bytes; false only when the writer is closed.
    bool Write(const uint8_t *Bytes, int Count);
    // Ends the current segment now: what is buffered is written, the segment goes into the
    // archive, and the next bytes start the next segment of the ring. Nothing happens while the
    // segment holds no byte.
    void EndSegment();
    // Writes what is buffered, moves the last segment into the archive, closes the writer and
    // lets go of the ring.
    void Close();
    // Adds the file at Path to the archive at ZipPath under EntryName, by default the file's
    // name without folder.
    bool AddToZip(const QString &Path, const QString &EntryName = QString());

    // Receives a short text for the user when data could not be stored as intended (a segment
    // that could not be archived and is kept on disk, a segment file that could not be
    // created or written). Each kind of trouble is told once per recording.
    void SetNoticeSink(std::function<void(const QString &)> sink) { noticeSink_ = std::move(sink); }

    // The first file of a ring of ZipCount archives under the base of FileName that exists
    // already (an archive or a segment file the recording would overwrite or delete); empty
    // when there is none.
    static QString FirstExistingRingFile(const QString &FileName, int32_t ZipCount);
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
    enum Trouble { ArchiveFailed, CreateFailed, WriteFailed, NameTaken, RingTaken, TroubleKinds };

    void RollSegment();
    void RollArchive();
    void Flush(const uint8_t *Bytes, int Count);
    bool CreateSegment();
    void WriteSegment(const uint8_t *Bytes, int Count);
    // Closes the segment file and moves it into the archive; the file stays when that fails.
    void FinishSegment();
    void Tell(Trouble kind, const QString &text);

    QString base_;
    std::unique_ptr<RingLock> ring_;
    QString refusal_;
    QString zipError_; // why the last archive add failed
    std::unique_ptr<QFile> segFile_;
    std::function<void(const QString &)> noticeSink_;
    bool told_[TroubleKinds] = {};
};
