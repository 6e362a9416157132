// Loading recordings back: archives browsed entry by entry and raw stream files, the node
// array's capacity rule, the messages of empty, missing and damaged files, archives read in
// memory only, the history scroll bar, the progress window and the guard of the node array
// during a load, and a round trip of a recording of the simulated scanner.
#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "KVXDlg.h"
#include "StoreNodes.h"
#include "LiveWindow.h"
#include "LaserPackets.h"
#include "PtyPair.h"
#include "PtyWriter.h"
#include "ScannerSimProcess.h"
#include "ScriptedDialogs.h"
#include "SerialPort.h"
#include "SetPortDlg.h"
#include "SummarySpan.h"
#include "TempDir.h"
#include "UnzipTool.h"
#include "RecordingLoad.h"
#include "progressDlg.h"

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// An archive made by the system's zip program from files of the given names and bytes.
void MakeArchive(const TempDir &dir, const QString &archive, const Entries &entries)
{
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-j"), archive};
    for (const auto &[name, bytes] : entries)
        arguments << dir.write(QStringLiteral("src/") + name, bytes);
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), arguments), 0);
    QDir(dir.file(QStringLiteral("src"))).removeRecursively();
}

// An archive without entries: only the end record of the central directory.
void MakeEmptyArchive(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

std::vector<LaserNode> DecodeWhole(const QByteArray &bytes, int disMax = 30000)
{
    std::vector<LaserNode> nodes(size_t(bytes.size()) / 2 + 1);
    const int n = TLaserDecode().Decode(nodes.data(), int(nodes.size()),
                                        reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), disMax);
    nodes.resize(size_t(n));
    return nodes;
}

bool Holds(const TfrmKVX &w, const std::vector<LaserNode> &expected)
{
    return w.nodes.count() == int(expected.size()) && StoreHoldsAt(w.nodes, 0, expected);
}

QStringList Tree(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class History : public ::testing::Test {
protected:
    // Opens a file through the open button, as the user picks it in the dialog.
    void open(const QString &path)
    {
        dialogs.fileAnswers.push_back(path);
        window.btnOpenFile->click();
    }

    TempDir dir;
    ScriptedDialogs dialogs; // no port: the port dialog at start is cancelled
    TfrmKVX window{dir.file("lasermon.ini")};
};

} // namespace

// A file decoded on a second thread beside its reading (the file given at start) gives the words
// a load on one thread gives, and a summary that spans any run of them as a pass over its words
// does: over pieces, block edges and event records, up to the last partial block.
TEST(RecordingLoad, DecodingBesideReadingGivesTheSameWordsAndSummary)
{
    TempDir dir;
    QByteArray stream;
    for (int i = 0; stream.size() < (3 << 20) + 1234; ++i) {
        stream += PacketRun(997, 100 + i % 700, i % 5);
        if (i % 3 == 0)
            stream += QByteArrayLiteral("#CARTF0,12,0x1A,34,4\r\n");
        if (i % 7 == 0)
            stream += PacketRun(1, 0, 0); // a lost echo
    }
    const QString path = dir.write("road.000", stream);
    const TLaserDecode decoder;
    NodeStore one;
    NodeStore beside;
    using recordingload::Decoding;
    ASSERT_EQ(recordingload::DecodeRawFile(path, decoder, 30000, 1000, std::nullopt, Decoding::OnReadingThread, one),
              recordingload::Outcome::Ok);
    ASSERT_EQ(recordingload::DecodeRawFile(path, decoder, 30000, 1000, std::nullopt, Decoding::BesideReading, beside),
              recordingload::Outcome::Ok);
    ASSERT_GT(beside.count(), 1000000);
    ASSERT_EQ(beside.count(), one.count());
    ASSERT_EQ(std::memcmp(beside.words(), one.words(), size_t(one.count()) * sizeof(uint32_t)), 0);
    const int count = beside.count();
    const int runs[][2] = {{0, count}, {0, 1}, {count - 1, 1}, {count - 37, 37}, {31, 33}, {count - 5000, 5000},
                           {count / 3 - 3, 70}, {count / 2 + 5, count / 2 - 5}};
    for (const auto &[first, n] : runs) {
        EXPECT_TRUE(SpansAsAPass(beside, first, n)) << first << "+" << n;
    }
}

TEST_F(History, ExtensionDecidesBetweenArchiveAndRawStream)
{
    const QByteArray entry = PacketRun(300, 100);
    const QByteArray raw = PacketRun(200, 500);
    struct Case {
        const char *name;
        bool archive;
    } cases[] = {{"run.ZIP", true},  {"run.zip", true},  {"run.Zip", true},
                 {"run.001", false}, {"run.bin", false}, {"run %2 %3 %4 %1.Zip", true}}; // the panel shows a path as it is
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        if (c.archive)
            MakeArchive(dir, path, {{"run.000", entry}});
        else
            dir.write(QString::fromLatin1(c.name), raw);
        window.showGraph = true;
        open(path);
        EXPECT_EQ(window.laserPath, path);
        EXPECT_FALSE(window.showGraph) << "the display pauses on the loaded nodes";
        EXPECT_FALSE(window.btnLogPrev->isEnabled());
        EXPECT_FALSE(window.btnLogNext->isEnabled());
        if (c.archive) {
            EXPECT_TRUE(Holds(window, DecodeWhole(entry)));
            EXPECT_EQ(window.zipEntryCount, 1);
            EXPECT_EQ(window.panelText(4), path + QStringLiteral(" , 0/1:run.000"));
        } else {
            EXPECT_TRUE(Holds(window, DecodeWhole(raw)));
            EXPECT_EQ(window.zipEntryCount, 0);
            EXPECT_EQ(window.panelText(4), path);
        }
        QFile::remove(path);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
    const ScriptedDialogs::Shown &last = dialogs.shown.back();
    EXPECT_EQ(last.kind, "open");
    EXPECT_EQ(last.text, QStringLiteral("激光压缩数据文件 (*.Zip);;激光数据文件 (*.000)"));
}

TEST_F(History, EntryButtonsStepThroughArchivesOfThreeOneAndNoEntries)
{
    const QByteArray raw = PacketRun(50, 7000);
    const QString rawPath = dir.write("before.000", raw);
    struct Case {
        const char *name;
        int entries;
    } cases[] = {{"three.Zip", 3}, {"one.Zip", 1}, {"none.Zip", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(rawPath); // a state to keep when the archive has nothing
        const QString path = dir.file(QString::fromLatin1(c.name));
        Entries entries;
        for (int i = 0; i < c.entries; ++i)
            entries.push_back({QString::asprintf("seg.%03d", i), PacketRun(100 * (i + 1), 1000 * (i + 1))});
        if (c.entries > 0)
            MakeArchive(dir, path, entries);
        else
            MakeEmptyArchive(path);
        open(path);
        EXPECT_EQ(window.zipEntryCount, c.entries);
        if (c.entries == 0) {
            EXPECT_EQ(window.panelText(4), rawPath) << "panel and buttons keep their state";
            EXPECT_EQ(window.laserPath, rawPath);
            EXPECT_TRUE(Holds(window, DecodeWhole(raw)));
            // Nothing to show is a failed load: told, naming the archive.
            ASSERT_EQ(dialogs.messages().size(), 1);
            EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("没有数据"))) << dialogs.messages()[0].toStdString();
            EXPECT_TRUE(dialogs.messages()[0].contains(path));
            continue;
        }
        // Forward to the end and one press beyond it, then back to the start and one beyond.
        int at = 0;
        for (int step : {0, +1, +1, +1, -1, -1, -1}) {
            if (step > 0)
                window.btnLogNextClick();
            else if (step < 0)
                window.btnLogPrevClick();
            at = std::clamp(at + step, 0, c.entries - 1);
            SCOPED_TRACE(at);
            EXPECT_EQ(window.zipEntryIndex, at);
            EXPECT_EQ(window.panelText(4),
                      path + QStringLiteral(" , %1/%2:").arg(at).arg(c.entries) + entries[size_t(at)].first);
            EXPECT_TRUE(Holds(window, DecodeWhole(entries[size_t(at)].second)));
            EXPECT_EQ(window.btnLogPrev->isEnabled(), at > 0);
            EXPECT_EQ(window.btnLogNext->isEnabled(), at + 1 < c.entries);
        }
    }
    EXPECT_EQ(dialogs.messages().size(), 1) << "only the empty archive's";
}

TEST_F(History, ArrayIsReplacedOnlyForFilesAboveFiveTimesItsCapacity)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int capacity;
        int nodes;
    } cases[] = {
        {"three times", PacketRun(1000), 1000, 1000},
        {"four and a half times: cut at the capacity", PacketRun(1500), 1000, 1000},
        {"exactly five times", PacketRun(1666) + QByteArray("\x01\x02", 2), 1000, 1000},
        {"one byte above", PacketRun(1667), 1667 + 1, 1667},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.nodes.Allocate(1000); // a load keeps at least the window's capacity
        window.LoadDataFile(dir.write("cap.000", c.bytes));
        EXPECT_EQ(window.nodes.capacity(), c.capacity);
        std::vector<LaserNode> expected = DecodeWhole(c.bytes);
        expected.resize(size_t(c.nodes));
        EXPECT_TRUE(Holds(window, expected));
    }
}

TEST_F(History, FilesWithoutDataAndMissingFilesAreTold)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool create;
        const char *message;
    } cases[] = {
        {"empty.000", QByteArray(), true, "文件无数据！"},
        {"text.000", "#RSBA,115200\r\n#RSAV,2\r\n", true, "文件无数据！"},
        {"missing.000", QByteArray(), false, "文件不存在！"},
    };
    const QByteArray before = PacketRun(40);
    window.LoadDataFile(dir.write("before.000", before));
    window.showGraph = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.create ? dir.write(QString::fromLatin1(c.name), c.bytes) : dir.file(QString::fromLatin1(c.name));
        const int shown = int(dialogs.messages().size());
        window.LoadDataFile(path);
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_EQ(dialogs.messages().last(), QString::fromUtf8(c.message));
        EXPECT_TRUE(window.showGraph) << "the display is not paused";
    }
}

TEST_F(History, DamagedArchivesGiveAMessageAndLeaveTheNodes)
{
    const QByteArray good = PacketRun(20000);
    MakeArchive(dir, dir.file("good.Zip"), {{"good.000", good}});
    const QByteArray archive = dir.read("good.Zip");
    QByteArray flipped = archive;
    for (int i = 60; i < 90; ++i)
        flipped[i] = char(flipped[i] ^ 0x5A); // inside the compressed data of the entry
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *says;
    } cases[] = {
        {"not a zip", "these are not the bytes of an archive", "不是ZIP文件或已损坏"},
        {"cut short", archive.left(archive.size() / 2), "不是ZIP文件或已损坏"},
        {"damaged entry data", flipped, "已损坏"},
    };
    const QByteArray before = PacketRun(40);
    window.LoadDataFile(dir.write("before.000", before));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.write(QStringLiteral("bad.Zip"), c.bytes);
        const int shown = int(dialogs.messages().size());
        open(path);
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_TRUE(dialogs.messages().last().contains(path));
        EXPECT_TRUE(dialogs.messages().last().contains(QString::fromUtf8(c.says))) << dialogs.messages().last().toStdString();
        EXPECT_TRUE(Holds(window, DecodeWhole(before)));
        EXPECT_EQ(dir.read("bad.Zip"), c.bytes);
    }
}

TEST_F(History, ArchiveIsReadInMemoryWhateverItsEntryNamesSay)
{
    // Entry names that would lead out of the folder or into new folders if extracted.
    const Entries entries = {{"../escape.000", PacketRun(30, 10)},
                             {"sub/inner.000", PacketRun(40, 20)},
                             {"laser.Zip", PacketRun(50, 30)}};
    TempDir outer;
    QDir(outer.path()).mkdir("rec");
    const QString path = outer.file("rec/names.Zip");
    {
        int code = 0;
        zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &code);
        ASSERT_NE(za, nullptr);
        for (const auto &[name, bytes] : entries) {
            zip_source_t *source = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
            ASSERT_GE(zip_file_add(za, name.toUtf8().constData(), source, 0), 0);
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray archive = outer.read("rec/names.Zip");
    const QStringList tree = Tree(outer.path());

    open(path);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].first.toStdString());
        EXPECT_TRUE(Holds(window, DecodeWhole(entries[i].second)));
        EXPECT_TRUE(window.panelText(4).endsWith(QStringLiteral("/3:") + entries[i].first));
        window.btnLogNextClick();
    }
    EXPECT_EQ(Tree(outer.path()), tree) << "nothing was extracted or deleted";
    EXPECT_EQ(outer.read("rec/names.Zip"), archive);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(History, ScrollBarMovesTheViewThroughLoadedNodes)
{
    window.resize(1100, 771);
    window.show();
    QCoreApplication::processEvents();
    window.LoadDataFile(dir.write("long.000", PacketRun(50000)));
    ASSERT_GT(window.viewWidth, 8);
    ASSERT_LT(window.viewWidth, window.nodes.count());
    EXPECT_TRUE(window.scrlbrHisLog->isEnabled());
    const int maximum = window.nodes.count() - (window.viewWidth / 8) * 7;
    EXPECT_EQ(window.scrlbrHisLog->maximum(), maximum);
    window.scrlbrHisLog->setValue(1234);
    EXPECT_EQ(window.viewStart, 1234);
    EXPECT_EQ(window.panelText(2), QStringLiteral("1234/50000"));
    window.scrlbrHisLog->setValue(maximum);
    EXPECT_EQ(window.viewStart, maximum);
    // Setting the bar up again raises no change of the view.
    window.viewStart = 10;
    window.UpdateHisLogScroll();
    EXPECT_EQ(window.viewStart, 10);
    EXPECT_EQ(window.scrlbrHisLog->value(), 10);
}

namespace {

constexpr int kCom = 44;

class LiveHistory : public LiveWindowTest {
protected:
    LiveHistory() : LiveWindowTest(kCom) {}
};

} // namespace

TEST_F(LiveHistory, LoadShowsProgressAndKeepsOtherHandlersOffTheArray)
{
    TfrmKVX &w = *window;
    ASSERT_TRUE(w.showGraph);
    w.frmFileProcess = std::make_unique<TfrmFileProcess>();
    dialogs.fileAnswers.push_back(dir.file("live.Zip"));
    w.btnOpenSaveLogFileClick();
    ASSERT_NE(w.logWriter, nullptr);

    // Live bytes wait in the channel while a 2 MiB file loads.
    const QByteArray live = PacketRun(3000, 20000);
    {
        PtyWriter writer(pty, live);
        ASSERT_TRUE(pumpUntil([&] { return w.port->GetRxTotal() == live.size(); }));
    }
    const QByteArray file = PacketRun(700000, 100);
    const QString path = dir.write("big.000", file);

    struct Seen {
        bool ran = false, progressVisible = false, loading = false;
        int nodeCount = -1, dialogsShown = -1;
        QString label;
    } seen;
    const int shownBefore = int(dialogs.shown.size());
    QTimer::singleShot(0, [&] {
        // Runs in the middle of the decode, from the progress window's message pump.
        seen.ran = true;
        seen.progressVisible = w.frmFileProcess->isVisible();
        seen.loading = w.fileLoading;
        seen.label = w.frmFileProcess->Label1->text();
        w.tmrComportTimer();           // live chunk: recorded, not decoded
        w.btnOpenFileClick();          // a second load does not start
        w.scrlbrHisLog->setValue(5);   // no view change
        w.mniN3Click();                // no export of a half-filled array
        seen.nodeCount = w.nodes.count();
        seen.dialogsShown = int(dialogs.shown.size()) - shownBefore;
    });
    dialogs.fileAnswers.push_back(path);
    w.btnOpenFileClick();

    ASSERT_TRUE(seen.ran) << "the decode reported progress";
    EXPECT_TRUE(seen.progressVisible);
    EXPECT_TRUE(seen.loading);
    EXPECT_EQ(seen.label, QStringLiteral("解析数据文件..."));
    EXPECT_EQ(seen.nodeCount, 0);
    EXPECT_EQ(seen.dialogsShown, 1) << "only the open dialog of the load itself";
    EXPECT_FALSE(w.frmFileProcess->isVisible()) << "closed after the load";
    EXPECT_FALSE(w.fileLoading);
    EXPECT_EQ(w.frmFileProcess->ProgressBar1->maximum(), file.size() / 262144);
    EXPECT_TRUE(w.frmFileProcess->windowTitle().startsWith(QStringLiteral("正在加载文件，请耐心等待...  共耗时 :")));
    EXPECT_TRUE(Holds(w, DecodeWhole(file)));
    EXPECT_FALSE(w.showGraph);
    EXPECT_EQ(w.viewStart, 0);

    w.btnOpenSaveLogFileClick();
    EXPECT_EQ(unziptool::Entry(dir.file("live.Zip"), "live.000"), live) << "the chunk read during the load was recorded";
}

TEST_F(LiveHistory, RecordingOfTheSimulatedScannerLoadsBackAsSent)
{
    window->btnComConnectClick(); // free the port for the simulator's own
    ASSERT_EQ(window->port, nullptr);
    const QString sent = dir.file("sent.bin");
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM), {"--settings", settings(), "--com", "45", "--seed", "9",
                                                        "--unthrottled", "--bytes", "400000", "--record", sent});
    ASSERT_FALSE(sim.waitReady(45).isEmpty());
    dialogs.modalAnswers.push_back(PickPort{45});
    window->btnComConnectClick();
    ASSERT_NE(window->port, nullptr);
    dialogs.fileAnswers.push_back(dir.file("scan.dat"));
    window->btnOpenSaveLogFileClick(); // before the first tick: every byte read is recorded
    ASSERT_NE(window->logWriter, nullptr);
    // The stream ends with the simulator's hang-up, which ends the recording when lost devices
    // are not waited for.
    window->pm1->findChild<QAction *>(QStringLiteral("mniAutoReconnect"))->setChecked(false);

    // The simulator hangs up when done: the window takes the rest of the ring, finishes the
    // recording and closes the port.
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (window->port)
                window->tmrComportTimer();
            return window->port == nullptr;
        },
        30000));
    ASSERT_EQ(window->logWriter, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sim.process().state() == QProcess::NotRunning; }, 30000));

    // What the channel received is one run of the simulator's bytes: without what the
    // terminal held before the port opened (purged) and what was still in the terminal when
    // the simulator hung up.
    const QByteArray all = dir.read("sent.bin");
    ASSERT_EQ(all.size(), 400000);
    const int received = window->panelText(5).section(QLatin1Char(','), 0, 0).toInt(); // the last count shown
    ASSERT_GT(received, 300000);
    const QByteArray recorded = unziptool::Entry(dir.file("scan.Zip"), "scan.000");
    ASSERT_EQ(recorded.size(), received) << "every byte read was recorded";
    qsizetype at = -1;
    do
        at = all.indexOf(recorded.left(4096), at + 1);
    while (at >= 0 && all.mid(at, received) != recorded);
    ASSERT_GE(at, 0) << "the recording is the simulator's bytes";
    const QByteArray expected = all.mid(at, received);

    window->frmFileProcess = std::make_unique<TfrmFileProcess>();
    const QStringList before = dialogs.messages(); // the window tells of the simulator's hang-up
    dialogs.fileAnswers.push_back(dir.file("scan.Zip"));
    window->btnOpenFileClick();
    EXPECT_EQ(window->zipEntryCount, 1);
    EXPECT_TRUE(Holds(*window, DecodeWhole(expected)));
    EXPECT_GT(window->nodes.count(), 100000);
    EXPECT_EQ(dialogs.messages(), before);
}
