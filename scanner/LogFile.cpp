// The recording writer: buffer, segment files, and the ring of archives they are packed into.
#include "LogFile.h"

#include "ArchiveJournal.h"
#include "KillPoint.h"
#include "RecordNames.h"
#include "RingLock.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

using namespace recordnames;

TLogFile::TLogFile(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize, int32_t ZipCount,
                   std::unique_ptr<RingLock> ring)
    : BufferSize(BufferSize), SegmentSize(SegmentSize), ZipCount(ZipCount), ring_(std::move(ring))
{
    WriteBuffer.reset(new uint8_t[size_t(BufferSize) + 1]);
    Open(FileName);
    if (!ring_)
        ring_ = RingLock::Take(base_, ZipCount, &refusal_);
    if (!ring_)
        SegHandle = -1; // another recording's files: nothing is written
}

TLogFile::~TLogFile()
{
    Close();
}

bool TLogFile::Open(const QString &FileName)
{
    base_ = RemoveExtension(FileName);
    ZipPath = ArchivePath(base_, 0);
    SegWritten = 0;
    SegIndex = 0;
    SegPath = SegmentPath(base_, 0);
    SegHandle = 0;
    return true;
}

bool TLogFile::Write(const uint8_t *Bytes, int Count)
{
    if (SegHandle < 0)
        return false;
    if (SegWritten >= SegmentSize)
        RollSegment();
    if (SegHandle < 0)
        return false; // the ring stopped at a roll-over
    if (int64_t(BufCount) + Count < int64_t(BufferSize)) {
        std::memcpy(WriteBuffer.get() + BufCount, Bytes, size_t(Count));
        BufCount += Count;
        return true;
    }
    Flush(Bytes, Count);
    return true;
}

void TLogFile::Close()
{
    if (SegHandle < 0)
        return;
    if (BufCount > 0) {
        if (SegHandle > 0 || CreateSegment())
            WriteSegment(WriteBuffer.get(), BufCount);
        BufCount = 0;
    }
    if (SegHandle > 0)
        FinishSegment();
    SegHandle = -1;
    SegWritten = 0;
    ring_.reset(); // the recording is over: its ring is let go
}

void TLogFile::EndSegment()
{
    if (SegHandle < 0 || (SegHandle == 0 && BufCount == 0))
        return;
    if (SegHandle == 0 && !CreateSegment()) {
        BufCount = 0; // told by CreateSegment; the next bytes try the next segment
        return;
    }
    RollSegment();
}

bool TLogFile::AddToZip(const QString &Path, const QString &EntryName)
{
    return ziparchive::AddFile(ZipPath, Path, EntryName.isEmpty() ? QFileInfo(Path).fileName() : EntryName, &zipError_);
}

QString TLogFile::FirstExistingRingFile(const QString &FileName, int32_t ZipCount)
{
    for (const QString &file : RingFiles(RemoveExtension(FileName), ZipCount)) {
        if (QFileInfo::exists(file))
            return file;
    }
    return QString();
}

void TLogFile::RollSegment()
{
    if (BufCount > 0)
        WriteSegment(WriteBuffer.get(), BufCount);
    if (SegHandle > 0)
        FinishSegment();
    BufCount = 0;
    SegHandle = 0;
    SegWritten = 0;
    if (++SegIndex >= kSegmentsPerArchive)
        RollArchive();
    if (SegHandle < 0)
        return;
    SegPath = SegmentPath(base_, SegIndex);
}

void TLogFile::RollArchive()
{
    if (++ZipIndex >= ZipCount)
        ZipIndex = 0;
    ZipPath = ArchivePath(base_, ZipIndex);
    QString holder;
    if (!ring_->HoldArchive(ZipPath, &holder)) {
        // Another recording's archive: neither deleted nor written. Everything up to here is
        // stored; this recording ends.
        Tell(RingTaken, QStringLiteral("%1，记录已在此停止；之前的数据都已保存。").arg(holder));
        SegHandle = -1;
        return;
    }
    // The archive the ring filled one turn earlier makes room for the new one.
    if (QFileInfo::exists(ZipPath))
        QFile::remove(ZipPath);
    SegIndex = 0;
}

void TLogFile::Flush(const uint8_t *Bytes, int Count)
{
    if (SegHandle > 0 || CreateSegment()) {
        if (BufCount > 0)
            WriteSegment(WriteBuffer.get(), BufCount);
        WriteSegment(Bytes, Count);
    }
    BufCount = 0;
}

bool TLogFile::CreateSegment()
{
    // Created only where no file is: a file that appeared at the segment's name since the
    // recording started is never truncated; the segment is written beside it under a name the
    // ring never uses, and goes into the archive under its own entry name all the same.
    QString path = SegPath;
    if (QFileInfo::exists(path)) {
        path = FreeName(SegPath, kTakenMark);
        Tell(NameTaken, QStringLiteral("%1 已被占用，该段数据写入 %2").arg(SegPath, path));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        Tell(CreateFailed, QStringLiteral("%1 无法创建，数据未保存（%2）").arg(path, file->errorString()));
        return false;
    }
    segFile_ = std::move(file);
    SegHandle = std::max(segFile_->handle(), 1);
    return true;
}

void TLogFile::WriteSegment(const uint8_t *Bytes, int Count)
{
    errno = 0;
    if (segFile_->write(reinterpret_cast<const char *>(Bytes), Count) != Count) {
        // A short write (a full disk) leaves the reason in errno, not in the file's error.
        const int error = errno;
        Tell(WriteFailed, QStringLiteral("%1 写入失败，数据不完整（%2）")
                              .arg(segFile_->fileName(), error != 0 ? qt_error_string(error) : segFile_->errorString()));
    }
    SegWritten += Count;
    killpoint::Reach(killpoint::SegmentWritten);
}

void TLogFile::FinishSegment()
{
    const QString path = segFile_->fileName();
    segFile_->close();
    segFile_.reset();
    if (AddToZip(path, QFileInfo(SegPath).fileName())) {
        killpoint::Reach(killpoint::JournalRemoved);
        QFile::remove(path);
        return;
    }
    // Kept under a name the ring never comes back to, so no later segment meets it.
    const QString kept = FreeName(SegPath, kKeptMark);
    const QString where = QFile::rename(path, kept) ? kept : path;
    Tell(ArchiveFailed, QStringLiteral("%1 未能存入 %2，已保留在磁盘上：%3（%4）").arg(SegPath, ZipPath, where, zipError_));
}

void TLogFile::Tell(Trouble kind, const QString &text)
{
    if (told_[kind])
        return;
    told_[kind] = true;
    if (noticeSink_)
        noticeSink_(text);
}
