// The recording writer: buffering and segment files, the ring of archives that every unzip
// reads after each add, the exact bytes of every entry, what is kept when an archive cannot
// take a segment; and the recording button of the main window with its start checks.
#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "KVXDlg.h"
#include "LiveWindow.h"
#include "LaserPackets.h"
#include "LogFile.h"
#include "PtyPair.h"
#include "PtyWriter.h"
#include "ScriptedDialogs.h"
#include "SerialPort.h"
#include "SetPortDlg.h"
#include "TempDir.h"
#include "ToolPictures.h"
#include "UnzipTool.h"

#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Bytes that differ from their neighbours, so a shifted or repeated piece shows.
QByteArray Stream(int size, int seed = 0)
{
    // Because 31 is odd, i*31 alone would repeat every 256 bytes. The i/251 term shifts the
    // pattern by one every 251 bytes, so a piece moved by 256 no longer matches, and seed shifts
    // it again per chunk. For example, i=0 gives 0 and i=1 gives 31 with seed 0, and 7 and 38 with
    // seed 1.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251 + seed * 7) & 0xFF);
    return bytes;
}

bool Write(TLogFile &writer, const QByteArray &bytes)
{
    return writer.Write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so tests compare contents without a separate check that the
    // file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Recorder : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

// Each case gives the archive and entry names derived from the chosen name. The last extension
// gives way to .Zip, and the entry is the base name plus .000. The folder part stays in the
// archive path but not in the entry name. A dot inside a folder name ("a.b") is not taken as an
// extension.
TEST_F(Recorder, ChosenNameGivesArchiveAndEntryNames)
{
    struct Case {
        const char *chosen;
        const char *archive;
        const char *entry;
    } cases[] = {
        {"run.dat", "run.Zip", "run.000"},
        {"run", "run.Zip", "run.000"},
        {"run.v2.dat", "run.v2.Zip", "run.v2.000"},
        {"a.b/run", "a.b/run.Zip", "run.000"},
        {"测试.Zip", "测试.Zip", "测试.000"},
    };
    // The folder for the "a.b/run" case has to exist before that writer starts.
    QDir(dir.path()).mkdir(QStringLiteral("a.b"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        // Received bytes that do not decode (a text reply) are recorded as they are.
        const QByteArray bytes = "#RSBA,115200\r\n" + Stream(5000);
        {
            // The writer lives only in this block. About 5000 bytes stay well under the
            // 131072-byte buffer, so the archive is written only when the writer goes out of
            // scope.
            TLogFile writer(dir.file(QString::fromUtf8(c.chosen)), 131072, 33554432, 20);
            EXPECT_EQ(writer.ZipPath, dir.file(QString::fromUtf8(c.archive)));
            ASSERT_TRUE(Write(writer, bytes));
        }
        const QString archive = dir.file(QString::fromUtf8(c.archive));
        EXPECT_EQ(unziptool::List(archive), QStringList{QString::fromUtf8(c.entry)});
        EXPECT_EQ(unziptool::Entry(archive, QString::fromUtf8(c.entry)), bytes);
        EXPECT_TRUE(unziptool::Test(archive));
        // Removes the archive so the next case, and the final empty-folder check, start from
        // nothing.
        QFile::remove(archive);
    }
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty()) << "no segment or notes file is left: " << FilesIn(dir.path()).join(' ').toStdString();
}

TEST_F(Recorder, NothingReceivedLeavesNoFile)
{
    {
        // Closing without any write must make neither a segment nor an archive.
        TLogFile writer(dir.file("rec.dat"), 131072, 33554432, 20);
        writer.Close();
        EXPECT_FALSE(Write(writer, "late")) << "a closed writer takes nothing";
    }
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
}

TEST_F(Recorder, BufferIsWrittenOutWhenItWouldBeFull)
{
    // Buffer 16, segment 1 MiB: 6 + 9 = 15 bytes stay buffered. One more makes exactly 16, which
    // is flushed; a buffer is flushed when it is full, not only when a write would overflow it.
    // The 40-byte chunk is larger than the buffer and goes straight out, giving 16 + 40 = 56 bytes
    // in the file.
    TLogFile writer(dir.file("rec"), 16, 1 << 20, 20);
    const QString segment = dir.file("rec.000");
    ASSERT_TRUE(Write(writer, Stream(6)));
    ASSERT_TRUE(Write(writer, Stream(9, 1)));
    EXPECT_FALSE(QFileInfo::exists(segment)) << "15 of 16 bytes stay in the buffer";
    EXPECT_EQ(writer.BufCount, 15);
    ASSERT_TRUE(Write(writer, Stream(1, 2)));
    EXPECT_EQ(ReadFile(segment), Stream(6) + Stream(9, 1) + Stream(1, 2)) << "exactly full goes to the file";
    EXPECT_EQ(writer.BufCount, 0);
    EXPECT_EQ(writer.SegWritten, 16);
    ASSERT_TRUE(Write(writer, Stream(40, 3)));
    EXPECT_EQ(ReadFile(segment).size(), 56) << "a chunk larger than the buffer goes straight to the file";
}

TEST_F(Recorder, ChunkAfterAFullSegmentStartsTheNextOne)
{
    // Buffer 16, segment 32: 40 bytes reach the segment size, but the segment closes only when the
    // next chunk comes. That third chunk opens rec.001, and rec.000 is archived before Write
    // returns.
    TLogFile writer(dir.file("rec"), 16, 32, 20);
    const QString archive = dir.file("rec.Zip");
    ASSERT_TRUE(Write(writer, Stream(20, 0)));
    ASSERT_TRUE(Write(writer, Stream(20, 1)));
    EXPECT_FALSE(QFileInfo::exists(archive)) << "40 bytes reached the segment size, nothing archived yet";
    ASSERT_TRUE(Write(writer, Stream(20, 2)));
    EXPECT_EQ(unziptool::List(archive), QStringList{"rec.000"}) << "archived when the call returns";
    EXPECT_EQ(unziptool::Entry(archive, "rec.000"), Stream(20, 0) + Stream(20, 1));
    EXPECT_FALSE(QFileInfo::exists(dir.file("rec.000"))) << "the archived segment file is gone";
    EXPECT_EQ(ReadFile(dir.file("rec.001")), Stream(20, 2));
    EXPECT_EQ(writer.SegIndex, 1);
}

TEST_F(Recorder, RingKeepsTheNewestArchivesWithEveryByteInOrder)
{
    struct Case {
        const char *name;
        uint32_t bufferSize;
        int32_t segmentSize;
        int32_t zipCount;
        int totalBytes;
        int largestChunk;
        int testEvery; // unzip -t after every n-th add and after each archive roll-over
    } cases[] = {
        // About one and a half turns of a ring of three archives, chunks of 1..37 bytes.
        {"three archives", 16, 64, 3, 40000, 37, 1},
        // One byte per segment: the full ring of 20 archives, and the first ones again.
        {"twenty archives", 1, 1, 20, 2250, 1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const QByteArray stream = Stream(c.totalBytes, 5);
        TLogFile writer(folder.file("ring.dat"), c.bufferSize, c.segmentSize, c.zipCount);
        int at = 0;
        int adds = 0;
        for (int step = 0; at < stream.size(); ++step) {
            // Chunk sizes are 1 + (step*7) mod largestChunk, capped at what is left: with 37 they
            // run 1, 8, 15, 22, 29, 36, 6 and so on; with 1 they are always 1.
            const int n = std::min(1 + (step * 7) % c.largestChunk, int(stream.size()) - at);
            const QString zipBefore = writer.ZipPath;
            const int segBefore = writer.SegIndex;
            ASSERT_TRUE(Write(writer, stream.mid(at, n)));
            at += n;
            // A changed SegIndex means this Write added a segment to zipBefore. The archive is
            // tested every testEvery adds and whenever the ring moved on to a new archive.
            if (writer.SegIndex != segBefore) {
                ++adds;
                if (adds % c.testEvery == 0 || writer.ZipPath != zipBefore) {
                    ASSERT_TRUE(unziptool::Test(zipBefore)) << "after add " << adds;
                }
                // The archives (the ring's lock files beside them aside).
                ASSERT_LE(FilesIn(folder.path()).filter(QRegularExpression("\\.Zip$")).size(), c.zipCount);
            }
        }
        writer.Close();
        ASSERT_GT(adds, c.zipCount * 100) << "the ring went round";

        // The archives in ring order, oldest first, hold the newest bytes of the stream.
        const QStringList files = FilesIn(folder.path());
        ASSERT_EQ(files.size(), c.zipCount) << files.join(' ').toStdString();
        QByteArray kept;
        for (int k = 1; k <= c.zipCount; ++k) {
            // Starting one past ZipIndex visits the oldest archive first and ends with the current
            // one (k == zipCount). Index 0 is the name with no number.
            const int j = (writer.ZipIndex + k) % c.zipCount;
            const QString archive = j == 0 ? folder.file("ring.Zip") : folder.file(QString::asprintf("ring.%03d.Zip", j));
            const QStringList entries = unziptool::List(archive);
            const QList<qint64> sizes = unziptool::Sizes(archive);
            // Entry names start again at .000 in every archive. The older archives hold 100
            // entries each, and the current one holds SegIndex + 1.
            ASSERT_EQ(entries.size(), k == c.zipCount ? writer.SegIndex + 1 : 100) << archive.toStdString();
            ASSERT_EQ(sizes.size(), entries.size());
            for (int e = 0; e < entries.size(); ++e) {
                ASSERT_EQ(entries[e], QString::asprintf("ring.%03d", e));
                // The last entry of the current archive is left out of the bounds, since closing
                // may end it short. Every other segment closes only after reaching segmentSize,
                // and can run over by less than a buffer plus one chunk: for example, under 64 +
                // 16 + 37 = 117.
                if (k < c.zipCount || e + 1 < entries.size()) {
                    EXPECT_GE(sizes[e], c.segmentSize);
                    EXPECT_LT(sizes[e], c.segmentSize + int(c.bufferSize) + c.largestChunk);
                }
            }
            kept += unziptool::All(archive);
        }
        ASSERT_GT(kept.size(), 0);
        EXPECT_TRUE(stream.endsWith(kept)) << "kept " << kept.size() << " of " << stream.size() << " bytes";
        // For three archives that is at least 2 * 100 * 64 = 12800 bytes.
        EXPECT_GE(kept.size(), (c.zipCount - 1) * 100 * c.segmentSize) << "the older archives are full";
    }
}

TEST_F(Recorder, SegmentThatCannotBeArchivedIsKeptOutsideTheRingAndToldOnce)
{
    // A folder named rec.Zip makes every add to archive 0 fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("rec.Zip")); // no archive can be made there
    QStringList notices;
    {
        TLogFile writer(dir.file("rec"), 16, 32, 20);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });
        // Two chunks a segment: 100 segments that cannot be archived, then the ring moves on
        // to rec.001.Zip, whose entry rec.000 must not meet the kept first segment.
        for (int i = 0; i < 203; ++i)
            ASSERT_TRUE(Write(writer, Stream(20, i)));
        // Two 20-byte chunks make a segment. Chunks 0 to 199 fill segments 0 to 99, which could
        // not be archived and are each kept. Chunks 200 to 202 go to archive 1 as its rec.000 and
        // rec.001, the last added when the writer closes.
        EXPECT_EQ(writer.ZipIndex, 1);
        EXPECT_EQ(writer.SegIndex, 1) << "recording goes on with the next segment";
    }
    EXPECT_EQ(ReadFile(dir.file("rec.000.kept")), Stream(20, 0) + Stream(20, 1));
    EXPECT_EQ(ReadFile(dir.file("rec.099.kept")), Stream(20, 198) + Stream(20, 199));
    EXPECT_FALSE(QFileInfo::exists(dir.file("rec.000"))) << "kept under a name the ring does not reuse";
    EXPECT_EQ(unziptool::List(dir.file("rec.001.Zip")), (QStringList{"rec.000", "rec.001"}));
    EXPECT_EQ(unziptool::All(dir.file("rec.001.Zip")), Stream(20, 200) + Stream(20, 201) + Stream(20, 202));
    // One notice for all 100 failed segments, naming the first segment and its kept file.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(dir.file("rec.000"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(dir.file("rec.000.kept"))) << notices[0].toStdString();
}

TEST_F(Recorder, FileThatTakesASegmentNameIsNeverTruncatedAndTheRecordingGoesOn)
{
    const QByteArray user = "a file of the user's";
    QStringList notices;
    {
        TLogFile writer(dir.file("rec"), 16, 32, 20);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });
        // This file takes segment 1's name after the writer has started. It must survive
        // untouched, while the archive still gets an entry named rec.001 with that segment's
        // bytes.
        dir.write("rec.001", user); // appears after the start check
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(Write(writer, Stream(20, i)));
    }
    EXPECT_EQ(ReadFile(dir.file("rec.001")), user);
    EXPECT_EQ(unziptool::List(dir.file("rec.Zip")), (QStringList{"rec.000", "rec.001", "rec.002"}));
    QByteArray stream;
    for (int i = 0; i < 6; ++i)
        stream += Stream(20, i);
    EXPECT_EQ(unziptool::All(dir.file("rec.Zip")), stream) << "no byte dropped while recording";
    // After closing, only the user's file and the archive remain: no extra segment file of the
    // writer's is left.
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{"rec.001", "rec.Zip"}));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(dir.file("rec.001")));
}

namespace {

constexpr int kCom = 43;

bool ShowsPicture(const QToolButton *button, int index)
{
    // Icons are compared by their rendered 32-pixel images, since QIcon itself has no equality.
    return button->icon().pixmap(32).toImage() == toolpictures::picture(index).pixmap(32).toImage();
}

class RecordButton : public LiveWindowTest {
protected:
    RecordButton() : LiveWindowTest(kCom) {}
};

} // namespace

TEST_F(RecordButton, StartsAndStopsWithPicturesHintsAndPanel)
{
    TfrmKVX &w = *window;
    ASSERT_NE(w.port, nullptr);
    EXPECT_TRUE(ShowsPicture(w.btnOpenSaveLogFile, toolpictures::Save));
    dialogs.fileAnswers.push_back(dir.file("run.dat"));
    w.btnOpenSaveLogFile->click();
    ASSERT_NE(w.logWriter, nullptr);
    EXPECT_EQ(dialogs.shown.back().kind, "save");
    EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("激光数据文件 (*.Zip)"));
    // Choosing run.dat records into run.Zip, and panel 4 shows that path while recording.
    EXPECT_EQ(w.panelText(4), dir.file("run.Zip"));
    EXPECT_TRUE(ShowsPicture(w.btnOpenSaveLogFile, toolpictures::Recording));
    EXPECT_EQ(w.btnOpenSaveLogFile->toolTip(), QStringLiteral("关闭日志文件"));

    // Every chunk is recorded: live, paused, and on the settings page.
    const QByteArray live = PacketRun(2000);
    receive(live);
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 2000);
    w.btnPauseDisplayClick();
    const QByteArray paused = PacketRun(500, 900);
    receive(paused);
    w.tmrComportTimer();
    EXPECT_EQ(w.nodes.count(), 2000) << "paused: recorded only";

    w.btnOpenSaveLogFile->click();
    EXPECT_EQ(w.logWriter, nullptr);
    // The status bar and a short message say which archives were written.
    EXPECT_EQ(w.panelText(4), QStringLiteral("已保存：run.Zip"));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("记录已停止，数据保存在：\n%1").arg(QDir::toNativeSeparators(dir.file("run.Zip"))));
    EXPECT_TRUE(ShowsPicture(w.btnOpenSaveLogFile, toolpictures::Save));
    EXPECT_EQ(w.btnOpenSaveLogFile->toolTip(), QStringLiteral("保存数据"));
    EXPECT_EQ(unziptool::Entry(dir.file("run.Zip"), "run.000"), live + paused);

    // Cancelled: nothing starts.
    w.btnOpenSaveLogFile->click();
    EXPECT_EQ(w.logWriter, nullptr);
    EXPECT_TRUE(ShowsPicture(w.btnOpenSaveLogFile, toolpictures::Save));
}

TEST_F(RecordButton, RefusesToStartWhenAnyFileOfTheRingExists)
{
    TfrmKVX &w = *window;
    // Each name lies inside the ring: archives up to .019.Zip and segment names up to .099. Each
    // is refused with a message naming the file, and the file keeps its bytes even after data
    // arrives.
    const char *const taken[] = {"rec.Zip", "rec.001.Zip", "rec.019.Zip", "rec.000", "rec.057", "rec.099"};
    for (const char *name : taken) {
        SCOPED_TRACE(name);
        const QByteArray user = QByteArray("kept: ") + name;
        dir.write(name, user);
        dialogs.fileAnswers.push_back(dir.file("rec.Zip"));
        const size_t shown = dialogs.messages().size();
        w.btnOpenSaveLogFileClick();
        EXPECT_EQ(w.logWriter, nullptr);
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_EQ(dialogs.messages().last(), dir.file(name) + QStringLiteral(" 已经存在！"));
        EXPECT_TRUE(ShowsPicture(w.btnOpenSaveLogFile, toolpictures::Save));
        receive(PacketRun(10));
        w.tmrComportTimer();
        EXPECT_EQ(dir.read(name), user);
        QFile::remove(dir.file(name));
    }
    // Names outside the ring do not stop a recording.
    for (const char *name : {"rec.020.Zip", "rec.100", "rec.txt"})
        dir.write(name, "other");
    dialogs.fileAnswers.push_back(dir.file("rec.Zip"));
    w.btnOpenSaveLogFileClick();
    EXPECT_NE(w.logWriter, nullptr);
    EXPECT_EQ(dir.read("rec.txt"), "other") << "no notes file replaces a file of the user's";
}

TEST_F(RecordButton, ClosingTheWindowFinishesTheRecording)
{
    dialogs.fileAnswers.push_back(dir.file("last.Zip"));
    window->btnOpenSaveLogFileClick();
    const QByteArray bytes = PacketRun(3000);
    receive(bytes);
    window->tmrComportTimer();
    // The 3000 packets are still only buffered. Destroying the window with reset must finish the
    // recording, leaving the archive and no loose segment.
    EXPECT_FALSE(QFileInfo::exists(dir.file("last.Zip")));
    window.reset();
    EXPECT_EQ(unziptool::Entry(dir.file("last.Zip"), "last.000"), bytes);
    EXPECT_FALSE(QFileInfo::exists(dir.file("last.000")));
}
