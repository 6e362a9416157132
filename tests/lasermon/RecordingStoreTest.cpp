// A recording whose folder stops taking bytes: a full disk, a folder made read-only, a folder
// removed. The bytes the disk did not take are counted apart from the stored ones and told
// once while the trouble lasts; no empty segment or kept file is made; when the folder takes
// bytes again the recording goes on by itself. In the window, panel 4 shows the shortfall while
// it lasts and the stop says it. What cannot work at all is refused at the start.
#include "EventLoop.h"
#include "LiveWindow.h"
#include "LogFile.h"
#include "RecordNames.h"
#include "RecordStream.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace {

constexpr int kArchives = 20;
constexpr int kBuffer = 4096;

// Hands count bytes of the RecordStream sequence, starting at offset from, in pieces of at most
// 1000. For example, from 50000 with count 30000 makes 30 writes covering offsets 50000 to 79999.
// A failed write ends only this helper, because ASSERT returns from Hand; the test goes on with
// the failure recorded.
void Hand(TLogFile &writer, int64_t from, int count)
{
    for (int done = 0; done < count; done += 1000) {
        const QByteArray chunk = RecordStream(from + done, std::min(1000, count - done));
        // Write must keep returning true while the folder refuses bytes. The writer takes the
        // chunk and counts what the disk would not take, instead of refusing the call.
        ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size())));
    }
}

// Joins the contents of archives 0, 1, 2 and so on in index order, checking each with
// unziptool::Test. The order is the stream's order only while the ring has not wrapped.
QByteArray RingBytes(const QString &base)
{
    QByteArray bytes;
    for (int j = 0; j < kArchives; ++j) {
        const QString archive = recordnames::ArchivePath(base, j);
        // A missing index ends the walk, so any archive after a gap is not read.
        if (!QFileInfo::exists(archive))
            break;
        EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();
        bytes += unziptool::All(archive);
    }
    return bytes;
}

// Files of the folder that are not archives or the ring's lock (a filler of the test's aside), with
// their sizes.
QStringList LeftBeside(const QString &folder)
{
    QStringList files;
    // Only regular files are listed, and the suffix match is case-sensitive. Each leftover is
    // reported with its size, so an empty segment (0 bytes) shows apart from a partly written one.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        if (!file.fileName().endsWith(QStringLiteral(".Zip")) && !file.fileName().endsWith(QStringLiteral(".Zip.lock"))
            && file.fileName() != QStringLiteral("filler"))
            files << QStringLiteral("%1 (%2 bytes)").arg(file.fileName()).arg(file.size());
    }
    return files;
}

// One way to make the folder refuse bytes. begin starts the fault and end undoes it, each
// returning whether it worked. reason is the system error text expected in StoreTrouble and in the
// single notice.
struct Fault {
    const char *name;
    bool onSmallDisk;
    std::function<bool(SmallDisk &, const QString &folder)> begin;
    std::function<bool(SmallDisk &, const QString &folder)> end;
    const char *reason;
    bool keepsEarlierArchives; // the archives written before the fault are still there
};

} // namespace

TEST(RecordingStore, BytesTheFolderDoesNotTakeAreCountedToldOnceAndRecordingGoesOnAfterwards)
{
    // Only the removed folder takes the earlier archives with it, which is why
    // keepsEarlierArchives is false for it alone. The full disk is undone by deleting the filler,
    // and the read-only mount by remounting it writable.
    const Fault faults[] = {
        {"full disk", true, [](SmallDisk &disk, const QString &) { disk.fill(QStringLiteral("filler")); return true; },
         [](SmallDisk &, const QString &folder) { return QFile::remove(folder + QStringLiteral("/filler")); },
         "No space left on device", true},
        {"read-only folder", true, [](SmallDisk &disk, const QString &) { return disk.remount(true); },
         [](SmallDisk &disk, const QString &) { return disk.remount(false); }, "Read-only file system", true},
        {"folder removed", false, [](SmallDisk &, const QString &folder) { return QDir(folder).removeRecursively(); },
         [](SmallDisk &, const QString &folder) { return QDir().mkpath(folder); }, "No such file or directory", false},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        // A fresh TempDir for each fault, so no case sees another case's files.
        TempDir dir;
        const QString folder = dir.file(QStringLiteral("rec"));
        QDir().mkpath(folder);
        // For the removed-folder case the small disk is pointed at an unused path, so the fault
        // works on the plain folder and nothing is mounted over it.
        SmallDisk disk(fault.onSmallDisk ? folder : dir.file(QStringLiteral("unused")), 256);
        // When the small tmpfs cannot be mounted, the case is only reported on stdout and skipped;
        // gtest still counts the test as passing.
        if (fault.onSmallDisk && !disk.mounted()) {
            std::cout << "[  SKIPPED ] " << fault.name << ": cannot mount a small tmpfs here\n";
            continue;
        }
        const QString base = folder + QStringLiteral("/r");
        QStringList notices;
        TLogFile writer(base, kBuffer, 16384, kArchives);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });

        constexpr int kBefore = 50000, kDuring = 30000, kAfter = 30000;
        Hand(writer, 0, kBefore);
        writer.EndSegment(); // no file open: a folder can be made read-only now
        // StoredBytes equals all 50000 only because EndSegment has already written and archived
        // everything handed so far.
        EXPECT_EQ(writer.StoredBytes(), kBefore);
        ASSERT_TRUE(fault.begin(disk, folder));

        Hand(writer, kBefore, kDuring);
        EXPECT_EQ(writer.StoreTrouble(), QString::fromUtf8(fault.reason));
        // The bound is 30000 - 4096 = 25904: every byte of the fault stretch is counted as not
        // stored except what may still wait in the buffer.
        EXPECT_GE(writer.NotStoredBytes(), kDuring - kBuffer) << "all but what waits in the buffer";
        // The archives that went with a removed folder are told apart, once, with their bytes.
        const QStringList gone = notices.filter(QStringLiteral("已被删除或替换"));
        ASSERT_EQ(gone.size(), fault.keepsEarlierArchives ? 0 : 1) << notices.join('\n').toStdString();
        for (const QString &text : gone)
            EXPECT_TRUE(text.contains(base + QStringLiteral(".Zip")) && text.contains(QString::number(kBefore))) << text.toStdString();
        // Once the lost-archive notice is taken out, what is left must be exactly one trouble
        // notice for all 30 failing writes.
        for (const QString &text : gone)
            notices.removeOne(text);
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices[0].contains(QString::fromUtf8(fault.reason))) << notices[0].toStdString();
        // The trouble notice names the segment being written, whose path begins with base followed
        // by ".00".
        EXPECT_TRUE(notices[0].contains(base + QStringLiteral(".00"))) << notices[0].toStdString();
        EXPECT_EQ(LeftBeside(folder), QStringList()) << "no empty segment or kept file";

        ASSERT_TRUE(fault.end(disk, folder));
        Hand(writer, kBefore + kDuring, kAfter);
        // An empty StoreTrouble after the fault is undone shows the writer picked up again by
        // itself, without a new start.
        EXPECT_EQ(writer.StoreTrouble(), QString()) << "storing works again";
        writer.Close();
        // After Close, every byte lies in exactly one of the two counts: 50000 + 30000 + 30000 =
        // 110000.
        EXPECT_EQ(writer.StoredBytes() + writer.NotStoredBytes(), kBefore + kDuring + kAfter);
        // Recovering adds no notice, so the count is still the single trouble notice.
        EXPECT_EQ(notices.size(), 1) << notices.join('\n').toStdString();

        const QByteArray ring = RingBytes(base);
        const QByteArray sent = RecordStream(0, kBefore + kDuring + kAfter);
        // If the earlier archives survived, the part after the fault starts past the first 50000
        // bytes. Otherwise the whole ring holds only bytes written after the folder came back.
        const QByteArray tail = ring.mid(fault.keepsEarlierArchives ? kBefore : 0);
        // Bytes in an archive that went with its folder must not count as stored, so the archive
        // contents and StoredBytes must match.
        EXPECT_EQ(ring.size(), writer.StoredBytes()) << "stored means in an archive, not in one that went with its folder";
        if (fault.keepsEarlierArchives) {
            EXPECT_TRUE(ring.left(kBefore) == sent.left(kBefore));
        }
        EXPECT_GE(tail.size(), kAfter);
        // The tail is a suffix of the sent stream at least 30000 bytes long, so storing resumed as
        // one unbroken stretch up to the last byte.
        EXPECT_TRUE(sent.endsWith(tail)) << "after the fault, a whole stretch up to the end";
        EXPECT_EQ(LeftBeside(folder), QStringList());
    }
}

namespace {

constexpr int kCom = 47;

class RecordingWindowStore : public LiveWindowTest {
protected:
    RecordingWindowStore() : LiveWindowTest(kCom) { qputenv("LASERMON_RECORD_SIZES", "4096,16384"); }
    ~RecordingWindowStore() override { qunsetenv("LASERMON_RECORD_SIZES"); }
};

} // namespace

TEST_F(RecordingWindowStore, PanelFourShowsTheShortfallWhileItLastsAndTheStopTellsIt)
{
    TfrmKVX &w = *window;
    const QString folder = dir.file(QStringLiteral("rec"));
    QDir().mkpath(folder);
    dialogs.fileAnswers.push_back(folder + QStringLiteral("/run.Zip"));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);

    receive(RecordStream(0, 20000));
    w.tmrComportTimer();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    receive(RecordStream(20000, 20000));
    w.tmrComportTimer();
    // The lost segment and the lock that went with the folder are each told; which is noticed
    // first depends on where the writer was when the folder went.
    const auto toldLost = [&] {
        for (const QString &m : dialogs.messages())
            if (m.contains(QStringLiteral("No such file or directory")) || m.contains(QStringLiteral("在写入时被删除")))
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(toldLost, 10000)) << "the trouble is told: " << dialogs.messages().join('\n').toStdString();
    ASSERT_TRUE(pumpUntil(
        [&] {
            w.tmrComportTimer();
            return w.panelText(4).startsWith(QStringLiteral("无法写入磁盘（No such file or directory），已有 "))
                   && w.panelText(4).endsWith(QStringLiteral(" 字节未保存：") + folder + QStringLiteral("/run.Zip"));
        },
        10000))
        << "panel 4 shows the shortfall while it lasts: " << w.panelText(4).toStdString();

    QDir().mkpath(folder);
    receive(RecordStream(40000, 20000));
    w.tmrComportTimer();
    ASSERT_TRUE(pumpUntil(
        [&] {
            w.tmrComportTimer();
            return w.panelText(4).startsWith(QStringLiteral("已恢复写入磁盘，此前 "));
        },
        10000))
        << w.panelText(4).toStdString();

    const int boxes = dialogs.messages().size();
    w.btnOpenSaveLogFileClick();
    ASSERT_EQ(w.logWriter, nullptr);
    ASSERT_EQ(dialogs.messages().size(), boxes + 1);
    EXPECT_TRUE(dialogs.messages().last().contains(QStringLiteral("%1 字节未能保存").arg(w.recordingNotStored)))
        << dialogs.messages().last().toStdString();
    EXPECT_TRUE(w.panelText(4).endsWith(QStringLiteral("（%1 字节未能保存）").arg(w.recordingNotStored)))
        << w.panelText(4).toStdString();
    EXPECT_GT(w.recordingNotStored, 20000 - 4096) << "the bytes that found no folder";
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/run.Zip"))) << "the recording went on in the new folder";
}

TEST_F(RecordingWindowStore, WhatCannotWorkIsRefusedAtTheStartWithABox)
{
    struct Case {
        const char *name;
        QString chosen;
        QString says;
    } cases[] = {
        {"folder missing", dir.file(QStringLiteral("missing/run.Zip")),
         QStringLiteral("文件夹 %1 不存在，记录未开始。").arg(dir.file(QStringLiteral("missing")))},
        {"name too long", dir.file(QString(243, QLatin1Char('n')) + QStringLiteral(".Zip")),
         QStringLiteral("文件名太长：记录会用到 %1.019.Zip.journal.part（264 字节，本文件系统最多 255 字节），记录未开始。")
             .arg(QString(243, QLatin1Char('n')))},
    };
    TfrmKVX &w = *window;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int boxes = dialogs.messages().size();
        dialogs.fileAnswers.push_back(c.chosen);
        w.btnOpenSaveLogFileClick();
        EXPECT_EQ(w.logWriter, nullptr);
        ASSERT_EQ(dialogs.messages().size(), boxes + 1);
        EXPECT_EQ(dialogs.messages().last(), c.says);
    }
}
