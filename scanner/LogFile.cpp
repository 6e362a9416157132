// The recording writer: buffer, segment files, and the ring of archives they are packed into.
#include "LogFile.h"

#include "ArchiveJournal.h"
#include "FileIdentity.h"
#include "KillPoint.h"
#include "RecordNames.h"
#include "RingLock.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

using namespace recordnames;
using recordingtexts::Text;

namespace {

// Whether the file at path is the one identity describes.
bool SameFile(const QString &path, const std::optional<FileIdentity> &identity)
{
    const std::optional<FileIdentity> now = fileidentity::Of(path);
    return identity && now && now->sameFile(*identity);
}

} // namespace

TLogFile::TLogFile(const QString &FileName, uint32_t BufferSize, int32_t SegmentSize, int32_t ZipCount,
                   std::unique_ptr<RingLock> ring, recordingtexts::Language language)
    : BufferSize(BufferSize), SegmentSize(SegmentSize), ZipCount(ZipCount),
      names_(ring ? ring->ring() : RecordingRing::Start(FileName, ZipCount)), ring_(std::move(ring)), language_(language)
{
    WriteBuffer.reset(new uint8_t[size_t(BufferSize) + 1]);
    written_.resize(size_t(std::max(ZipCount, 1)));
    ZipPath = names_.Archive(0);
    SegPath = names_.Segment(0);
    SegHandle = 0;
    if (!ring_)
        ring_ = RingLock::Take(names_, &refusal_, language_);
    if (!ring_)
        SegHandle = -1; // another recording's files: nothing is written
}

TLogFile::~TLogFile()
{
    Close();
}

bool TLogFile::Write(const uint8_t *Bytes, int Count, const segmenttime::Arrival &arrival)
{
    if (SegHandle >= 0 && (SegWritten >= SegmentSize || segClock_.NeedsNewSegment(arrival)))
        RollSegment();
    if (SegHandle < 0) {
        // Closed, or the ring stopped at a roll-over: these bytes go nowhere.
        notStored_ += std::max(Count, 0);
        return false;
    }
    segClock_.Chunk(int64_t(SegWritten) + BufCount, Count, arrival);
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
    if (SegHandle >= 0) {
        Store(WriteBuffer.get(), BufCount);
        BufCount = 0;
        if (SegHandle > 0)
            FinishSegment();
        SegHandle = -1;
        SegWritten = 0;
    }
    ring_.reset(); // the recording is over (or stopped at another's archive): its ring is let go
}

void TLogFile::EndSegment()
{
    if (SegHandle < 0 || (SegHandle == 0 && BufCount == 0))
        return;
    RollSegment();
}

ziparchive::RingAdd TLogFile::AddToZip(const QString &path)
{
    WrittenArchive &written = written_[size_t(ZipIndex)];
    ziparchive::RingArchive archive{names_.Comment(), written.bytes > 0 ? written.file : std::nullopt};
    const ziparchive::RingAdd added = ziparchive::AddToRing(ZipPath, path, QFileInfo(SegPath).fileName(), archive,
                                                            &zipError_, &zipHead_, progressSink_);
    if (added == ziparchive::RingAdd::Added)
        written = {archive.file, written.bytes + SegWritten};
    else if (added == ziparchive::RingAdd::Failed && written.bytes > 0)
        written.file = archive.file; // put back as it was, which changes its time: still the same archive
    return added;
}

void TLogFile::RollSegment()
{
    Store(WriteBuffer.get(), BufCount);
    BufCount = 0;
    // A failed write has ended the segment already.
    if (SegHandle > 0 && FinishSegment())
        NextSegment();
}

void TLogFile::NextSegment()
{
    segClock_.Reset();
    SegHandle = 0;
    SegWritten = 0;
    if (++SegIndex >= kSegmentsPerArchive)
        RollArchive();
    if (SegHandle < 0)
        return;
    SegPath = names_.Segment(SegIndex);
}

void TLogFile::RollArchive()
{
    // Archives that went away since the ring last looked (a folder removed during the add just
    // made) are counted before the one at the next index is forgotten.
    QString first;
    if (const int64_t gone = CountGoneArchives(&first); gone > 0)
        Tell(RingFilesGone, Text(Text::RingFilesGone).arg(first).arg(gone));
    const int32_t next = ZipIndex + 1 >= ZipCount ? 0 : ZipIndex + 1;
    const QString nextPath = names_.Archive(next);
    QString holder;
    // Another recording's archive, or a file that is not the ring's: neither deleted nor
    // written. Everything up to here is stored (ZipPath stays the last archive written); this
    // recording ends, before it is told.
    if (!ring_->HoldArchive(nextPath, &holder)) {
        StopRing(holder);
        return;
    }
    if (QFileInfo(nextPath).isFile() && !IsRingsArchive(next)) {
        StopRing(Text(Text::NotRingsFile).arg(nextPath));
        return;
    }
    ZipIndex = next;
    ZipPath = nextPath;
    zipHead_ = {};
    // The archive the ring filled one turn earlier makes room for the new one.
    if (QFileInfo::exists(ZipPath)) {
        if (const WrittenArchive &dropped = written_[size_t(ZipIndex)]; dropped.bytes > 0 && dropped.IsAt(ZipPath))
            dropped_ += dropped.bytes;
        killpoint::Reach(killpoint::ArchiveDropped);
        QFile::remove(ZipPath);
    }
    written_[size_t(ZipIndex)] = {};
    SegIndex = 0;
}

void TLogFile::Flush(const uint8_t *Bytes, int Count)
{
    Store(WriteBuffer.get(), BufCount);
    Store(Bytes, Count);
    BufCount = 0;
}

void TLogFile::Store(const uint8_t *Bytes, int Count)
{
    if (Count <= 0)
        return;
    if (SegHandle < 0) {
        notStored_ += Count; // the ring stopped
        return;
    }
    if (SegHandle > 0 || CreateSegment())
        WriteSegment(Bytes, Count);
    else
        notStored_ += Count; // told by CreateSegment; creating is tried again at the next bytes
}

bool TLogFile::CreateSegment()
{
    // Created only where no file is: a file that appeared at the segment's name since the
    // recording started is never truncated; the segment is written beside it under a name the
    // ring never uses, and goes into the archive under its own entry name all the same.
    if (!RingStillOurs())
        return false;
    QString path = SegPath;
    if (QFileInfo::exists(path)) {
        path = FreeName(SegPath, kTakenMark);
        Tell(NameTaken, Text(Text::SegmentNameTaken).arg(SegPath, path));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        StoreFailed(0, Text(Text::SegmentNotCreated).arg(path, file->errorString()), file->errorString());
        return false;
    }
    segFile_ = std::move(file);
    SegHandle = std::max(segFile_->handle(), 1);
    return true;
}

void TLogFile::WriteSegment(const uint8_t *Bytes, int Count)
{
    errno = 0;
    const qint64 written = std::max<qint64>(segFile_->write(reinterpret_cast<const char *>(Bytes), Count), 0);
    // A short write (a full disk) leaves the reason in errno, not in the file's error.
    const int error = errno;
    SegWritten += int32_t(written);
    stored_ += written;
    killpoint::Reach(killpoint::SegmentWritten);
    if (written < Count) {
        const QString reason = error != 0 ? qt_error_string(error) : segFile_->errorString();
        StoreFailed(Count - written, Text(Text::SegmentNotWritten).arg(segFile_->fileName(), reason), reason);
        EndFailedSegment();
        return;
    }
    if (!SegmentStillThere())
        return;
    storeTrouble_.clear();
    const QString timePath = segmenttime::SidePath(segFile_->fileName());
    if (!segClock_.Save(timePath))
        Tell(TimeNotSaved, Text(Text::SegmentTimeNotSaved).arg(timePath));
}

bool TLogFile::SegmentStillThere()
{
    const std::optional<FileIdentity> info = fileidentity::OfOpen(segFile_->handle());
    if (!info || info->links > 0)
        return true;
    // Deleted, with its folder perhaps: what it held is gone with it.
    const QString path = segFile_->fileName();
    segFile_.reset();
    stored_ -= SegWritten;
    segClock_.Reset(); // the segment begins again with the next bytes
    QFile::remove(segmenttime::SidePath(path));
    StoreFailed(SegWritten, Text(Text::SegmentRemoved).arg(path).arg(SegWritten), qt_error_string(ENOENT));
    SegHandle = 0;
    SegWritten = 0;
    return false;
}

void TLogFile::EndFailedSegment()
{
    // An empty segment is begun again with the next bytes, under the same name.
    if (FinishSegment())
        NextSegment();
}

bool TLogFile::FinishSegment()
{
    if (!SegmentStillThere())
        return false;
    const QString path = segFile_->fileName();
    const std::optional<FileIdentity> segment = fileidentity::OfOpen(segFile_->handle());
    segFile_->close();
    segFile_.reset();
    if (SegWritten == 0) {
        QFile::remove(path);
        QFile::remove(segmenttime::SidePath(path));
        segClock_.Reset();
        SegHandle = 0;
        return false;
    }
    // The archive is written only while the ring is its own, and only when it is the ring's;
    // otherwise the segment is kept beside the ring, and the ring stops there or, when its lock
    // file just cannot be made now, goes on with the segment begun again.
    QString stop, why;
    const bool ours = RingStillOurs(&stop, &why);
    if (!ours || (QFileInfo(ZipPath).isFile() && !IsRingsArchive(ZipIndex))) {
        const QString kept = KeepSegment(path);
        SegWritten = 0;
        if (ours)
            stop = Text(Text::NotRingsFile).arg(ZipPath);
        if (!stop.isEmpty()) {
            StopRing(stop, kept);
            return false;
        }
        SegHandle = 0;
        Tell(ArchiveFailed, Text(Text::SegmentNotArchived).arg(SegPath, ZipPath, kept, why));
        return false;
    }
    switch (AddToZip(path)) {
    case ziparchive::RingAdd::Added:
        killpoint::Reach(killpoint::JournalRemoved);
        if (SameFile(path, segment)) // not a file put at its name since, in a folder made again
            QFile::remove(path);
        return true;
    case ziparchive::RingAdd::Failed:
        Tell(ArchiveFailed, Text(Text::SegmentNotArchived).arg(SegPath, ZipPath, KeepSegment(path), zipError_));
        return true;
    case ziparchive::RingAdd::NotRings:
        break;
    }
    return ArchiveNotFound(path, segment);
}

bool TLogFile::ArchiveNotFound(const QString &path, const std::optional<FileIdentity> &segment)
{
    zipHead_ = {};
    QString stop, why;
    const bool ours = RingStillOurs(&stop, &why);
    QString kept;
    if (SameFile(path, segment)) {
        kept = KeepSegment(path);
    } else {
        // Gone with the archive's folder.
        stored_ -= SegWritten;
        StoreFailed(SegWritten, Text(Text::SegmentRemoved).arg(path).arg(SegWritten), qt_error_string(ENOENT));
    }
    SegWritten = 0;
    if (ours && QFileInfo(ZipPath).isFile() && !IsRingsArchive(ZipIndex))
        stop = Text(Text::NotRingsFile).arg(ZipPath);
    if (!stop.isEmpty()) {
        StopRing(stop, kept);
        return false;
    }
    if (!kept.isEmpty())
        Tell(ArchiveFailed, Text(Text::SegmentNotArchived).arg(SegPath, ZipPath, kept, ours ? zipError_ : why));
    if (ours)
        return true; // the archive went away with its folder: the ring goes on in the folder there now
    SegHandle = 0;
    return false;
}

QString TLogFile::KeepSegment(const QString &path)
{
    // Kept under a name the ring never comes back to, so no later segment meets it.
    const QString kept = FreeName(SegPath, kKeptMark);
    const QString where = QFile::rename(path, kept) ? kept : path;
    QFile::rename(segmenttime::SidePath(path), segmenttime::SidePath(where)); // its time goes with it
    stored_ -= SegWritten;
    kept_ += SegWritten;
    ++keptFiles_;
    return where;
}

bool TLogFile::RingStillOurs(QString *stop, QString *trouble)
{
    QString first;
    const int64_t gone = CountGoneArchives(&first);
    const bool lockGone = !ring_->StillHeld();
    if (gone > 0 || lockGone)
        Tell(RingFilesGone, Text(Text::RingFilesGone).arg(gone > 0 ? first : names_.Lock()).arg(gone));
    if (!lockGone)
        return true;
    QString why;
    bool taken = false;
    if (ring_->Renew(&why, &taken))
        return true;
    if (taken && stop)
        *stop = why;
    else if (taken)
        StopRing(why);
    else
        StoreFailed(0, Text(Text::SegmentNotCreated).arg(SegPath, why), why);
    if (trouble)
        *trouble = why;
    return false;
}

int64_t TLogFile::CountGoneArchives(QString *first)
{
    int64_t gone = 0;
    for (int j = 0; j < int(written_.size()); ++j) {
        WrittenArchive &written = written_[size_t(j)];
        if (written.bytes == 0 || written.IsAt(names_.Archive(j)))
            continue;
        if (gone == 0)
            *first = names_.Archive(j);
        gone += written.bytes;
        written = {};
    }
    stored_ -= gone;
    notStored_ += gone;
    if (gone > 0)
        killpoint::Reach(killpoint::NotStoredCounted);
    return gone;
}

bool TLogFile::IsRingsArchive(int j) const
{
    const QString path = names_.Archive(j);
    const WrittenArchive &written = written_[size_t(j)];
    return (written.bytes > 0 && written.IsAt(path)) || names_.Owns(path);
}

bool TLogFile::WrittenArchive::IsAt(const QString &path) const
{
    const std::optional<FileIdentity> now = fileidentity::Of(path);
    return file && now && now->sameFile(*file) && now->size == file->size && now->modifiedNs == file->modifiedNs;
}

void TLogFile::StopRing(const QString &why, const QString &kept)
{
    SegHandle = -1;
    Tell(RingTaken, Text(Text::RingTaken).arg(why) + (kept.isEmpty() ? QString() : QLatin1Char(' ') + Text(Text::SegmentKeptAtStop).arg(kept)));
}

void TLogFile::Tell(Trouble kind, const QString &text)
{
    if (told_[kind])
        return;
    told_[kind] = true;
    if (noticeSink_)
        noticeSink_(text);
}

void TLogFile::StoreFailed(int64_t bytes, const QString &text, const QString &reason)
{
    notStored_ += bytes;
    if (bytes > 0)
        killpoint::Reach(killpoint::NotStoredCounted);
    if (!storeTrouble_.isEmpty())
        return;
    storeTrouble_ = reason;
    if (noticeSink_)
        noticeSink_(text);
}
