// A recording meeting faults: the recording process killed at each point of writing a segment
// and of adding it to an archive, and the repair at the next start; and a disk that fills up
// during a recording. Every archive left must pass "unzip -t" and read back, through the
// program's own archive reader, as the stream recorded, with no byte of a segment file lost.
#include "ArchiveJournal.h"
#include "EventLoop.h"
#include "FaultSupport.h"
#include "LaserPackets.h"
#include "LiveWindow.h"
#include "LogFile.h"
#include "RecordNames.h"
#include "RecordingRecovery.h"
#include "RingLock.h"
#include "RecordChildProcess.h"
#include "RecordStream.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr int kArchives = 20;
constexpr int kChunk = 10000; // record-child's chunk

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ArchivesIn(const TempDir &dir)
{
    QStringList archives;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.Zip")}, QDir::Files))
        archives << dir.file(name);
    return archives;
}

// An archive met before the repair: complete, or said to be interrupted; never written to.
void ExpectReadableOrToldAndUntouched(const QString &archive)
{
    const QByteArray before = ReadAll(archive);
    {
        ZipReader reader(archive);
        if (!reader.isOpen()) {
            EXPECT_TRUE(QFileInfo::exists(ArchiveJournal::PathFor(archive))) << archive.toStdString();
            EXPECT_TRUE(reader.error().contains(QStringLiteral(".journal"))) << reader.error().toStdString();
        } else {
            for (int i = 0; i < reader.count(); ++i)
                EXPECT_TRUE(reader.read(i).has_value()) << reader.error().toStdString();
        }
    }
    EXPECT_TRUE(ReadAll(archive) == before) << "reading " << archive.toStdString() << " wrote to it";
}

} // namespace

// The child kills itself at one point of the recorder; the next recording start in the folder
// repairs what it left. Afterwards every archive is complete, no segment file is left beside
// the archives (each is in its archive or kept under a told ".kept" name), and the archives in
// ring order followed by the kept file hold the stream from its start: no byte that reached a
// segment file is missing or there twice.
TEST(RecordingKilled, EveryByteLeftIsInOneEntryOrOneToldKeptFile)
{
    struct Case {
        const char *name;
        const char *killAt;
        int bufferSize;
        int segmentSize;
        bool interruptedAdd; // a journal is left for the repair
        int told;            // texts of the repair
    } cases[] = {
        {"while the first segment is written (stored into a new first archive)", "segment-written:3", 131072, 1 << 20, false, 1},
        {"journal written, the new archive not begun", "journal-written:1", 131072, 1 << 20, true, 1},
        {"while compressing the first segment into a new archive", "compressing:1", 131072, 1 << 20, true, 1},
        {"while compressing into an archive holding two entries", "compressing:3", 131072, 1 << 20, true, 1},
        {"archive complete, its journal not removed yet", "appended:3", 16384, 65536, true, 1},
        {"journal removed, the segment file not deleted yet (removed: whole in the archive)", "journal-removed:3", 16384, 65536, false, 0},
        {"while writing after the ring moved to its second archive", "segment-written:1000", 16384, 65536, false, 1},
        {"while compressing into the second archive holding two entries", "compressing:103", 16384, 65536, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString base = dir.file(QStringLiteral("rec"));
        RecordChild child(base + QStringLiteral(".Zip"), c.bufferSize, c.segmentSize, c.killAt);
        ASSERT_TRUE(child.killedItself()) << "the child did not reach " << c.killAt;
        const qint64 handed = child.last("handed");
        ASSERT_GE(handed, 0);

        for (const QString &archive : ArchivesIn(dir))
            ExpectReadableOrToldAndUntouched(archive);
        EXPECT_EQ(!ArchiveJournal::ArchivesWithJournalIn(dir.path()).isEmpty(), c.interruptedAdd);

        const QStringList told = recordingrecovery::RecoverFolder(dir.path());
        EXPECT_EQ(told.size(), c.told) << told.join('\n').toStdString();
        EXPECT_TRUE(ArchiveJournal::ArchivesWithJournalIn(dir.path()).isEmpty());
        for (const QString &archive : ArchivesIn(dir))
            EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();

        QByteArray bytes;
        QStringList names;
        QString why;
        ASSERT_TRUE(ReadRing(base, kArchives, bytes, names, why)) << why.toStdString();
        for (int k = 0; k < names.size(); ++k) {
            const QString archive = QFileInfo(recordnames::ArchivePath(base, k / recordnames::kSegmentsPerArchive)).fileName();
            EXPECT_EQ(names[k], archive + QStringLiteral(":rec.%1").arg(k % recordnames::kSegmentsPerArchive, 3, 10, QLatin1Char('0')));
        }
        EXPECT_GE(bytes.size(), qint64(names.size() - 1) * c.segmentSize) << "each archived segment but the last is full";
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("rec.[0-9][0-9][0-9]")}, QDir::Files), QStringList())
            << "no segment file is left beside the archives";
        for (const QString &kept : QDir(dir.path()).entryList({QStringLiteral("*.kept*")}, QDir::Files)) {
            EXPECT_TRUE(told.join('\n').contains(dir.file(kept))) << kept.toStdString() << " is told";
            bytes += ReadAll(dir.file(kept));
        }
        EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "the files hold the stream from its start";
        // Whatever the writer had flushed is there: only its buffer and the chunk of the call
        // the kill cut short may be missing.
        EXPECT_GE(bytes.size(), handed - c.bufferSize);
        EXPECT_LE(bytes.size(), handed + kChunk);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.lock"), QStringLiteral("*.part")}, QDir::Files), QStringList())
            << "the dead recording's lock file is gone with what it guarded";
    }
}


TEST(RecordingDiskFull, ArchivesFinishedBeforeTheDiskFilledStayCompleteAndReadable)
{
    TempDir dir;
    SmallDisk disk(dir.file(QStringLiteral("disk")), 512);
    SKIP_UNLESS_MOUNTED(disk);
    const QString base = dir.file(QStringLiteral("disk/rec"));
    QStringList notices;
    qint64 offered = 0;
    {
        TLogFile writer(base, 16384, 65536, kArchives);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });
        // Twice what the disk holds, in live-loop chunks.
        for (; offered < 1024 * 1024; offered += 10000) {
            const QByteArray chunk = RecordStream(offered, 10000);
            ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), 10000));
        }
    } // the close meets the full disk as well
    ASSERT_FALSE(notices.isEmpty()) << "the user is told that data could not be stored";
    EXPECT_LE(notices.size(), 3) << "each kind of trouble is told once: " << notices.join('\n').toStdString();
    EXPECT_EQ(notices.filter(QStringLiteral("已被删除或替换")), QStringList())
        << "an archive put back after a failed add is still the recording's own";

    const QString archive = recordnames::ArchivePath(base, 0);
    ASSERT_TRUE(QFileInfo::exists(archive)) << "segments finished before the disk filled were archived";
    EXPECT_TRUE(unziptool::Test(archive));
    QByteArray bytes;
    QStringList names;
    QString why;
    ASSERT_TRUE(ReadRing(base, kArchives, bytes, names, why)) << why.toStdString();
    ASSERT_GE(names.size(), 1);
    EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "the archive holds the stream from its start";
}

namespace {

constexpr int kCom = 48;

class RecordingWindowDiskFull : public LiveWindowTest {
protected:
    RecordingWindowDiskFull() : LiveWindowTest(kCom) {}
};

} // namespace

TEST_F(RecordingWindowDiskFull, UserIsToldAndTheProgramGoesOn)
{
    SmallDisk disk(dir.file(QStringLiteral("disk")), 64);
    SKIP_UNLESS_MOUNTED(disk);
    TfrmKVX &w = *window;
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("disk/full.Zip")));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);

    // More than the write buffer, which is more than the disk holds.
    const QByteArray first = PacketRun(50000);
    receive(first);
    w.tmrComportTimer();
    ASSERT_TRUE(pumpUntil([&] { return !dialogs.messages().isEmpty(); }, 5000)) << "the user is told";
    EXPECT_TRUE(dialogs.messages()[0].contains(dir.file(QStringLiteral("disk/full"))))
        << dialogs.messages()[0].toStdString();
    const int afterFirst = w.nodes.count();
    EXPECT_GT(afterFirst, 49900) << "the live display goes on (a packet across two chunks is lost)";

    const QByteArray second = PacketRun(50000, 800);
    receive(second);
    w.tmrComportTimer();
    EXPECT_GT(w.nodes.count(), afterFirst + 49900);
    w.btnOpenSaveLogFileClick(); // stop: the last segment cannot be archived on the full disk
    EXPECT_EQ(w.logWriter, nullptr);
    pumpUntil([&] { return dialogs.messages().size() > 1; }, 1000);
    for (const QString &text : dialogs.messages())
        EXPECT_FALSE(text.isEmpty());
    EXPECT_LE(dialogs.messages().size(), 3) << dialogs.messages().join('\n').toStdString();
    EXPECT_NE(w.port, nullptr) << "the port stays open";
}

namespace {

class RecordingWindowAfterKill : public LiveWindowTest {
protected:
    RecordingWindowAfterKill() : LiveWindowTest(kCom) {}
};

} // namespace

TEST_F(RecordingWindowAfterKill, StartingARecordingInTheFolderRepairsTheArchiveAndTellsOnce)
{
    const QString old = dir.file(QStringLiteral("old"));
    {
        RecordChild child(old + QStringLiteral(".Zip"), 16384, 65536, "compressing:3");
        ASSERT_TRUE(child.killedItself());
    }
    // Files of the user's with names like a journal's are not taken for one: left, and told.
    dir.write("notes.journal", "mine");
    dir.write("user.Zip.journal", "mine too");
    ASSERT_EQ(ArchiveJournal::ArchivesWithJournalIn(dir.path()),
              (QStringList{old + QStringLiteral(".Zip"), dir.file(QStringLiteral("user.Zip"))}));
    TfrmKVX &w = *window;
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("new.Zip")));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr) << "the recording starts under its own name";
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(old + QStringLiteral(".Zip"))) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains(dir.file(QStringLiteral("user.Zip.journal"))))
        << dialogs.messages()[0].toStdString();
    EXPECT_EQ(ArchiveJournal::ArchivesWithJournalIn(dir.path()), QStringList{dir.file(QStringLiteral("user.Zip"))});
    EXPECT_TRUE(unziptool::Test(old + QStringLiteral(".Zip")));
    EXPECT_EQ(unziptool::List(old + QStringLiteral(".Zip")), (QStringList{"old.000", "old.001", "old.002"}))
        << "the segment the kill cut off is archived again";
    EXPECT_EQ(dir.read("notes.journal"), "mine");
    EXPECT_EQ(dir.read("user.Zip.journal"), "mine too");
    w.btnOpenSaveLogFileClick();
    EXPECT_EQ(dialogs.messages().size(), 1) << "told once";
}

// The window's start behaves as laserrecord's: a ring whose names meet a live recording's is
// refused with a box naming the lock file and the process, and nothing is recorded.
TEST_F(RecordingWindowAfterKill, ARingMeetingALiveRecordingIsRefusedNamingItsProcess)
{
    RecordChild live(dir.file(QStringLiteral("road.Zip")), 16384, 65536, nullptr);
    ASSERT_TRUE(live.waitFor(QStringLiteral("finished 1\n"))) << live.read().toStdString();
    TfrmKVX &w = *window;
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("road.003.Zip")));
    w.btnOpenSaveLogFileClick();
    EXPECT_EQ(w.logWriter, nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(dir.file(QStringLiteral("road.Zip.lock")))) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains(QString::number(live.process().processId())))
        << dialogs.messages()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("road.003.Zip.lock"))));
}

// The window's ring reaches an archive another recording holds: one box names it and its
// process, the recording stops (the button says so), and everything before is in the archives.
TEST_F(RecordingWindowAfterKill, ARollOverIntoAHeldArchiveStopsTheRecordingWithOneBox)
{
    qputenv("LASERMON_RECORD_SIZES", "1024,1024");
    TfrmKVX &w = *window;
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("road.Zip")));
    w.btnOpenSaveLogFileClick();
    qunsetenv("LASERMON_RECORD_SIZES");
    ASSERT_NE(w.logWriter, nullptr);
    const QString theirs = dir.file(QStringLiteral("road.001.Zip"));
    const auto held = FileLock::Take(RingLock::LockPathOf(theirs), "4242 20\n", nullptr);
    ASSERT_TRUE(held);
    // A segment takes at least one chunk of the live loop (up to 10000 bytes): 1.5 MB make more
    // than the 100 segments of the first archive.
    for (int round = 0; round < 10 && w.logWriter; ++round) {
        receive(PacketRun(50000));
        for (int i = 0; i < 30 && w.logWriter; ++i)
            w.tmrComportTimer();
    }
    ASSERT_TRUE(pumpUntil([&] { return !w.logWriter; }, 30000))
        << "the recording stopped; " << dialogs.messages().join('\n').toStdString() << " entries "
        << unziptool::List(dir.file(QStringLiteral("road.Zip"))).size();
    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains(theirs) && dialogs.messages()[0].contains(QStringLiteral("4242")))
        << dialogs.messages()[0].toStdString();
    EXPECT_EQ(w.btnOpenSaveLogFile->toolTip(), QStringLiteral("保存数据"));
    EXPECT_FALSE(QFileInfo::exists(theirs));
    EXPECT_TRUE(unziptool::Test(dir.file(QStringLiteral("road.Zip"))));
    EXPECT_EQ(unziptool::List(dir.file(QStringLiteral("road.Zip"))).size(), recordnames::kSegmentsPerArchive);
}
