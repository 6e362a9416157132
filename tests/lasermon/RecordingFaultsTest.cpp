// A recording meeting faults: the recording process killed at several points, among them in
// the middle of packing a segment into an archive; and a disk that fills up during a recording.
// Every archive left must pass "unzip -t" and read back, through the program's own archive
// reader, as the bytes recorded up to the last finished segment.
#include "EventLoop.h"
#include "FaultSupport.h"
#include "LaserPackets.h"
#include "LiveWindow.h"
#include "LogFile.h"
#include "RecordNames.h"
#include "RecordStream.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

namespace {

constexpr int kArchives = 20;

// The recording child process of record-child, killed with SIGKILL when the test says so (or
// at the end, if the test left it running).
class RecordChild {
public:
    RecordChild(const QString &fileName, int bufferSize, int segmentSize, qint64 maxBytes)
    {
        process_.start(QStringLiteral(RECORD_CHILD),
                       {fileName, QString::number(bufferSize), QString::number(segmentSize),
                        QString::number(kArchives), QString::number(maxBytes)});
    }
    ~RecordChild() { kill(); }

    // Reads what the child said; true once it has finished at least n segments. Waits at most
    // waitMs for more output.
    bool finishedAtLeast(int n, int waitMs = 0)
    {
        process_.waitForReadyRead(waitMs);
        output_ += process_.readAllStandardOutput();
        static const QRegularExpression line(QStringLiteral("finished (\\d+)\n"));
        auto it = line.globalMatch(QString::fromLatin1(output_));
        while (it.hasNext())
            finished_ = it.next().captured(1).toInt();
        return finished_ >= n && output_.startsWith("ready");
    }
    int finished() const { return finished_; }
    bool running() const { return process_.state() == QProcess::Running; }
    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
        output_ += process_.readAllStandardOutput();
        finishedAtLeast(0);
    }

private:
    QProcess process_;
    QByteArray output_;
    int finished_ = 0;
};

// A file libzip writes an archive into before it replaces the archive: "<archive>.XXXXXX".
bool ArchiveBeingWritten(const QString &folder)
{
    static const QRegularExpression temp(QStringLiteral("\\.Zip\\.[^.]+$"));
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (temp.match(name).hasMatch())
            return true;
    return false;
}

} // namespace

TEST(RecordingKilled, EveryArchiveLeftIsCompleteAndHoldsTheStreamUpToTheLastFinishedSegment)
{
    enum When { WhileWriting, DuringAdd };
    struct Case {
        const char *name;
        int bufferSize;
        int segmentSize;
        When when;
        int finishedBefore; // segments the child has finished before the moment of the kill
    } cases[] = {
        {"while the first segment is written", 131072, 4 << 20, WhileWriting, 0},
        {"while packing the first segment into a new archive", 131072, 4 << 20, DuringAdd, 0},
        {"while packing into an archive holding entries", 131072, 4 << 20, DuringAdd, 2},
        {"while writing after the ring moved to its second archive", 16384, 65536, WhileWriting, 130},
        {"while packing into the second archive", 16384, 65536, DuringAdd, 103},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString base = dir.file(QStringLiteral("rec"));
        RecordChild child(base + QStringLiteral(".Zip"), c.bufferSize, c.segmentSize, qint64(1) << 31);
        QElapsedTimer clock;
        clock.start();
        while (!child.finishedAtLeast(c.finishedBefore, 5) && clock.elapsed() < 60000 && child.running()) {
        }
        ASSERT_TRUE(child.finishedAtLeast(c.finishedBefore)) << "the child recorded too little";
        if (c.when == DuringAdd) {
            // The next add starts when the segment being written is full; catch it at work.
            while (!ArchiveBeingWritten(dir.path()) && clock.elapsed() < 60000 && child.running())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_TRUE(ArchiveBeingWritten(dir.path())) << "no archive add was caught";
        }
        child.kill();
        const int finished = child.finished();

        QStringList archives;
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.Zip")}, QDir::Files))
            archives << dir.file(name);
        for (const QString &archive : archives)
            EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();

        QByteArray bytes;
        QStringList names;
        QString why;
        ASSERT_TRUE(ReadRing(base, kArchives, bytes, names, why)) << why.toStdString();
        // An add caught at work may have completed before the kill, and not been told yet.
        EXPECT_GE(names.size(), finished);
        EXPECT_LE(names.size(), finished + 1);
        for (int k = 0; k < names.size(); ++k) {
            const QString archive = QFileInfo(recordnames::ArchivePath(base, k / recordnames::kSegmentsPerArchive)).fileName();
            EXPECT_EQ(names[k], archive + QStringLiteral(":rec.%1").arg(k % recordnames::kSegmentsPerArchive, 3, 10, QLatin1Char('0')));
        }
        EXPECT_GE(bytes.size(), qint64(names.size()) * c.segmentSize) << "each finished segment is at least full";
        EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "the archives hold the stream from its start";
    }
}

namespace {

// A small tmpfs mounted over a folder for the life of the object, so a test can fill a disk.
class SmallDisk {
public:
    SmallDisk(const QString &folder, int kib) : folder_(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            mounted_ = true;
        else
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    const QString &error() const { return error_; }

private:
    QString folder_;
    bool mounted_ = false;
    QString error_;
};

#define SKIP_UNLESS_MOUNTED(disk)                                                                                      \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << (disk).error().toStdString()

} // namespace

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
    const int afterFirst = w.nodeCount;
    EXPECT_GT(afterFirst, 49900) << "the live display goes on (a packet across two chunks is lost)";

    const QByteArray second = PacketRun(50000, 800);
    receive(second);
    w.tmrComportTimer();
    EXPECT_GT(w.nodeCount, afterFirst + 49900);
    w.btnOpenSaveLogFileClick(); // stop: the last segment cannot be archived on the full disk
    EXPECT_EQ(w.logWriter, nullptr);
    pumpUntil([&] { return dialogs.messages().size() > 1; }, 1000);
    for (const QString &text : dialogs.messages())
        EXPECT_FALSE(text.isEmpty());
    EXPECT_LE(dialogs.messages().size(), 3) << dialogs.messages().join('\n').toStdString();
    EXPECT_NE(w.port, nullptr) << "the port stays open";
}
