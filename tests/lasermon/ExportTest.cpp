// The text export: the file's bytes against line-by-line writing, the menu item with its file
// name, messages and the hand-over to the associated program, and the laserexport program,
// which writes the same bytes for recordings without a window.
#include "ExportText.h"
#include "Gbk.h"
#include "KVXDlg.h"
#include "LaserPackets.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QBuffer>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QProcess>
#include <climits>
#include <gtest/gtest.h>

namespace {

// Builds one distance-kind node per value, in order. The laser number cycles 0 to 7, so index 9
// gets laser 1. Only dist may reach the export, so the other fields differ from node to node or
// hold a marker that the expected bytes never contain.
std::vector<LaserNode> Nodes(const std::vector<int32_t> &distances)
{
    std::vector<LaserNode> nodes(distances.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Starting from a value-initialised node leaves every field not set below at zero.
        nodes[i] = LaserNode{};
        nodes[i].kind = kDistanceNodeKind;
        nodes[i].laser = uint8_t(i % 8);
        nodes[i].dist = distances[i];
        nodes[i].aux1 = 77; // never written
    }
    return nodes;
}

// The block at the head of every export, in GBK: two empty lines, three lines of text, two
// empty lines. The text lines read
//   lasermon 激光雷达点云数据采集分析系统
//   距离数据导出：每个数据点的距离，单位厘米
//   格式：GBK 文本，CR LF 换行；数据条数一行，其后每行一个十进制距离值
const QByteArray kHeader("\r\n\r\n"
                         "lasermon \xBC\xA4\xB9\xE2\xC0\xD7\xB4\xEF\xB5\xE3\xD4\xC6\xCA\xFD\xBE\xDD\xB2\xC9\xBC\xAF\xB7"
                         "\xD6\xCE\xF6\xCF\xB5\xCD\xB3\r\n"
                         "\xBE\xE0\xC0\xEB\xCA\xFD\xBE\xDD\xB5\xBC\xB3\xF6\xA3\xBA\xC3\xBF\xB8\xF6\xCA\xFD\xBE\xDD\xB5"
                         "\xE3\xB5\xC4\xBE\xE0\xC0\xEB\xA3\xAC\xB5\xA5\xCE\xBB\xC0\xE5\xC3\xD7\r\n"
                         "\xB8\xF1\xCA\xBD\xA3\xBAGBK \xCE\xC4\xB1\xBE\xA3\xAC""CR LF \xBB\xBB\xD0\xD0\xA3\xBB\xCA\xFD"
                         "\xBE\xDD\xCC\xF5\xCA\xFD\xD2\xBB\xD0\xD0\xA3\xAC\xC6\xE4\xBA\xF3\xC3\xBF\xD0\xD0\xD2\xBB\xB8"
                         "\xF6\xCA\xAE\xBD\xF8\xD6\xC6\xBE\xE0\xC0\xEB\xD6\xB5\r\n"
                         "\r\n\r\n");

// The file as the menu item lays it out, written one line at a time.
QByteArray LineByLine(const std::vector<LaserNode> &nodes)
{
    // Gives the bytes the export must match: the header block, the GBK count line, then each dist
    // in decimal with CR LF. For distances {120, 0, -5} that is the count line for 3, then
    // "120\r\n0\r\n-5\r\n".
    QByteArray out = kHeader;
    out += gbk::encode(QString::asprintf("共 %d 条数据\r\n", int(nodes.size())));
    for (const LaserNode &node : nodes)
        out += QString::asprintf("%d\r\n", node.dist).toLatin1();
    return out;
}

QByteArray Export(const std::vector<LaserNode> &nodes)
{
    // Writes through exporttext::Write into memory, with no file involved. EXPECT_TRUE records a
    // failed write but still returns the buffer, so the caller's byte comparison runs anyway.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(exporttext::Write(buffer, nodes.data(), int(nodes.size())));
    return buffer.data();
}

} // namespace

TEST(ExportText, ThreeNodesGiveHeaderCountLineAndOneNumberALine)
{
    const QByteArray text = Export(Nodes({120, 0, -5}));
    // The header gives seven lines, the count line one and the three values three, so eleven lines
    // end in CR LF. The final '\n' leaves a twelfth, empty piece.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 12) << text.toStdString();
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << "line " << i << " ends with CR LF";
    EXPECT_EQ(lines[11], QByteArray()) << "nothing follows the last line";
    EXPECT_TRUE(text.startsWith(kHeader)) << "the block of two empty lines, three lines of text, two empty lines";
    // Index 7 is the count line: indexes 0 and 1 are empty, 2 to 4 are text, 5 and 6 are empty.
    EXPECT_EQ(lines[7], QByteArray("\xB9\xB2 3 \xCC\xF5\xCA\xFD\xBE\xDD\r")) << "共 3 条数据 in GBK";
    EXPECT_EQ(lines[8], "120\r");
    EXPECT_EQ(lines[9], "0\r");
    EXPECT_EQ(lines[10], "-5\r");
    EXPECT_EQ(text, LineByLine(Nodes({120, 0, -5})));
}

TEST(ExportText, BufferedWritingGivesTheBytesOfLineByLineWriting)
{
    // The extremes check the sign and the widest decimal form. The 200000 further values, at most
    // 199999 * 7919 = 1583792081 before the modulo and so within int, make roughly 1.4 MB of
    // output.
    std::vector<int32_t> distances = {INT32_MIN, INT32_MAX, -1, 0, 1};
    for (int i = 0; i < 200000; ++i)
        distances.push_back((i * 7919) % 65536 - 1000);
    const std::vector<LaserNode> nodes = Nodes(distances);
    EXPECT_EQ(Export(nodes), LineByLine(nodes));
    // An empty vector must still give the header and a count line for 0.
    EXPECT_EQ(Export({}), LineByLine({}));
}

namespace {

class ExportMenu : public ::testing::Test {
protected:
    // Replaces whatever the window's node store held, so each test starts from exactly these
    // distances.
    void load(const std::vector<int32_t> &distances)
    {
        const std::vector<LaserNode> nodes = Nodes(distances);
        window.nodes.Clear();
        window.nodes.Append(nodes.data(), int(nodes.size()));
    }
    TempDir dir;
    ScriptedDialogs dialogs;
    // Members are built in declaration order. The temporary folder and the scripted dialogs
    // therefore exist before the window, whose settings file lives in that folder.
    TfrmKVX window{dir.file("lasermon.ini")};
};

} // namespace

TEST_F(ExportMenu, NoNodesSaysSoWithoutADialog)
{
    // Counted first because building the window already recorded one shown dialog.
    const size_t shown = dialogs.shown.size(); // the port dialog at start
    window.mniN3Click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("无数据")});
    // Exactly one more entry, the message, so no save dialog was opened.
    EXPECT_EQ(dialogs.shown.size(), shown + 1);
}

TEST_F(ExportMenu, WritesTheTxtFileOfTheChosenNameAndOpensIt)
{
    load({120, 0, -5});
    struct Case {
        const char *chosen;
        const char *written;
    } cases[] = {{"run.Zip", "run.txt"}, {"plain", "plain.txt"}, {"a.b/run.v1.dat", "a.b/run.v1.txt"}};
    QDir(dir.path()).mkdir("a.b");
    // An existing run.txt must be overwritten by the first case.
    dir.write("run.txt", "an older export, replaced");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs.fileAnswers.push_back(dir.file(QString::fromLatin1(c.chosen)));
        // Goes through the pop-up menu's action, found by object name, rather than calling the
        // click handler directly.
        window.pm1->findChild<QAction *>(QStringLiteral("mniExportText"))->trigger();
        EXPECT_EQ(dir.read(QString::fromLatin1(c.written)), LineByLine(Nodes({120, 0, -5})));
        // The last shown entry must be the hand-over of the written path to the associated
        // program.
        EXPECT_EQ(dialogs.shown.back().kind, "shell");
        EXPECT_EQ(dialogs.shown.back().text, dir.file(QString::fromLatin1(c.written)));
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(ExportMenu, SaveDialogOffersTextFiles)
{
    load({1});
    window.mniN3Click(); // cancelled
    EXPECT_EQ(dialogs.shown.back().kind, "save");
    EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("文本文件 (*.txt)"));
    // A different file dialog opened in between must not change the filter the export offers next
    // time.
    window.btnOpenSaveLogFileClick(); // cancelled; the recording's filter is its own
    window.mniN3Click();
    EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("文本文件 (*.txt)"));
    // A cancelled dialog must not lead to a file named only by the added suffix.
    EXPECT_FALSE(QFile::exists(dir.file(".txt")));
}

TEST_F(ExportMenu, AFileNoProgramCouldOpenIsToldAndKept)
{
    load({7, 8});
    // Makes the hand-over fail. The written file must stay, and the message gives its path with
    // native separators.
    dialogs.shellOpenWorks = false;
    dialogs.fileAnswers.push_back(dir.file("run.txt"));
    window.mniN3Click();
    EXPECT_EQ(dir.read("run.txt"), LineByLine(Nodes({7, 8})));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("文本文件已写好，但无法用关联的程序打开它：\n%1")
                                                  .arg(QDir::toNativeSeparators(dir.file("run.txt")))});
}

TEST_F(ExportMenu, FileThatCannotBeCreatedIsToldAndNotOpened)
{
    load({1, 2});
    // The folder does not exist, so creating the file fails. The message must still name the path
    // after the suffix change.
    dialogs.fileAnswers.push_back(dir.file("no-such-folder/run.Zip"));
    window.mniN3Click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QDir::toNativeSeparators(dir.file("no-such-folder/run.txt"))));
    EXPECT_NE(dialogs.shown.back().kind, "shell");
}

namespace {

// code is the exit code, or -1 when the process did not end normally.
struct Outcome {
    int code;
    QByteArray err;
    QByteArray out;
};

// Runs the laserexport program whose path LASEREXPORT supplies. An empty folder leaves QProcess in
// the test's own working directory. A crash maps to -1, so it can never pass for exit code 0, 1 or
// 2.
Outcome Laserexport(const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(LASEREXPORT), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError(),
            process.readAllStandardOutput()};
}

// The export file lasermon's menu item writes after loading the file (or archive entry).
QByteArray MenuExport(const TempDir &dir, const QString &input, int entry, int disMax)
{
    // Uses a fresh window with its own settings file each call, so earlier loads or settings
    // cannot leak in.
    ScriptedDialogs dialogs;
    TfrmKVX window(dir.file("menu.ini"));
    // Set before loading so that the load sees the limit.
    window.maxDistance = disMax;
    // A negative entry means a raw recording file; otherwise the archive path is set first and
    // then the entry is loaded.
    if (entry < 0) {
        window.LoadDataFile(input);
    } else {
        window.laserPath = input;
        window.LoadZipEntry(entry);
    }
    dialogs.fileAnswers.push_back(dir.file("menu.txt"));
    window.mniN3Click();
    // Both files are removed so the temporary folder holds only the test's own files for the next
    // run and comparison.
    QFile::remove(dir.file("menu.ini"));
    const QByteArray bytes = dir.read("menu.txt");
    QFile::remove(dir.file("menu.txt"));
    return bytes;
}

void MakeArchive(const TempDir &dir, const QString &archive, const QList<QPair<QString, QByteArray>> &entries)
{
    // -j stores each entry under its bare name, without the folder path; -q keeps zip quiet.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-j"), archive};
    for (const auto &[name, bytes] : entries)
        arguments << dir.write(name, bytes);
    // ASSERT in a void helper only returns from the helper. The calling test still ends up failed.
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), arguments), 0);
    for (const auto &entry : entries)
        QFile::remove(dir.file(entry.first));
}

} // namespace

TEST(Laserexport, WritesTheMenuItemsBytesForEntriesArchivesAndRawFiles)
{
    TempDir dir;
    const QByteArray e0 = PacketRun(3000, 100, 13);
    // Puts an event record between two runs, so the export of a mixed recording must also match
    // the menu's bytes.
    const QByteArray e1 = PacketRun(2000, 900, 29) + "#CARTF0,5,0x1A,3,4\r\n" + PacketRun(100, 5);
    const QByteArray e2 = PacketRun(1, 42);
    MakeArchive(dir, dir.file("rec.Zip"), {{"rec.000", e0}, {"rec.001", e1}, {"rec.002", e2}});
    const QString raw = dir.write("rec.bin", e1);
    const QString archive = dir.file("rec.Zip");
    const QString out = dir.file("out.txt");

    // Each limit is checked for every entry and for the raw file, always against the menu item's
    // bytes.
    for (int disMax : {30000, 2000}) {
        SCOPED_TRACE(disMax);
        const QString limit = QString::number(disMax);
        for (int entry = 0; entry < 3; ++entry) {
            ASSERT_EQ(Laserexport({"--dismax", limit, "--entry", QString::number(entry), archive, out}).code, 0);
            EXPECT_EQ(dir.read("out.txt"), MenuExport(dir, archive, entry, disMax)) << "entry " << entry;
        }
        ASSERT_EQ(Laserexport({"--dismax", limit, raw, out}).code, 0);
        EXPECT_EQ(dir.read("out.txt"), MenuExport(dir, raw, -1, disMax));
    }

    // All entries: one count line over every entry, then each entry's values in turn.
    ASSERT_EQ(Laserexport({archive, out}).code, 0);
    QList<QByteArray> values;
    int total = 0;
    for (int entry = 0; entry < 3; ++entry) {
        const QByteArray one = MenuExport(dir, archive, entry, 30000);
        // The searched bytes are eight long and end the count line, so start is the first value
        // line of that entry.
        const int start = one.indexOf(QByteArray("\xCC\xF5\xCA\xFD\xBE\xDD\r\n")) + 8;
        values << one.mid(start);
        // Each value line ends in '\n', so the newline count is the entry's number of values.
        total += int(one.mid(start).count('\n'));
    }
    // Expects one header and one count line over the sum, then the entries' values in archive
    // order.
    EXPECT_EQ(dir.read("out.txt"), kHeader + gbk::encode(QStringLiteral("共 %1 条数据\r\n").arg(total))
                                       + values.join(QByteArray()));
}

TEST(Laserexport, ReportsBadInputAndUsageWithExitCodesAndWritesNothingElse)
{
    TempDir dir;
    MakeArchive(dir, dir.file("good.Zip"), {{"good.000", PacketRun(20000)}});
    QByteArray damaged = dir.read("good.Zip");
    // XOR with a nonzero mask changes every byte in that range, so the archive's content no longer
    // reads back intact.
    for (int i = 60; i < 90; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    dir.write("damaged.Zip", damaged);
    dir.write("text.Zip", "not an archive");
    dir.write("empty.000", QByteArray());
    const QString out = dir.file("out.txt");
    struct Case {
        const char *name;
        QStringList arguments;
        int code;
        // Exit code 1 marks input or output that fails; 2 marks wrong usage.
        const char *says = nullptr; // part of the reason, where it must name the fault
    } cases[] = {
        {"missing input", {dir.file("none.Zip"), out}, 1},
        {"not a zip", {dir.file("text.Zip"), out}, 1},
        {"damaged entry", {dir.file("damaged.Zip"), out}, 1},
        {"entry beyond the archive", {"--entry", "1", dir.file("good.Zip"), out}, 1},
        {"no data", {dir.file("empty.000"), out}, 1},
        {"output folder missing", {dir.file("good.Zip"), dir.file("none/out.txt")}, 1},
        {"no arguments", {}, 2},
        {"one path", {dir.file("good.Zip")}, 2},
        {"dismax not a number", {"--dismax", "far", dir.file("good.Zip"), out}, 2, "--dismax far"},
        {"negative dismax", {"--dismax", "-1", dir.file("good.Zip"), out}, 2, "--dismax -1"},
        {"negative entry", {"--entry", "-1", dir.file("good.Zip"), out}, 2, "--entry -1"},
        {"entry not a number", {"--entry", "first", dir.file("good.Zip"), out}, 2, "--entry first"},
        {"entry of a raw file", {"--entry", "0", dir.file("empty.000"), out}, 2},
        {"unknown option", {"--fast", dir.file("good.Zip"), out}, 2},
        {"output is the input", {dir.file("good.Zip"), dir.file("good.Zip")}, 2},
    };
    // Taken once before the cases. Every failing run must leave the same listing: no out.txt and
    // no folder created.
    const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray good = dir.read("good.Zip");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Laserexport(c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_FALSE(run.err.isEmpty()) << "a reason on standard error";
        if (c.says) {
            EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
    }
    // good.Zip must be unchanged, including after the run that named it as the output.
    EXPECT_EQ(dir.read("good.Zip"), good);
    EXPECT_EQ(Laserexport({"--help"}).code, 0);
}

TEST(Laserexport, DashAsOutputWritesToStandardOutputAndNoFile)
{
    TempDir dir;
    MakeArchive(dir, dir.file("rec.Zip"), {{"rec.000", PacketRun(3000, 100, 13)}, {"rec.001", PacketRun(500, 7)}});
    // Writes the file form first, so the standard output can be compared with it.
    ASSERT_EQ(Laserexport({dir.file("rec.Zip"), dir.file("file.txt")}).code, 0);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Runs in the temporary folder, so a file wrongly named "-" would show in the listing.
    const Outcome run = Laserexport({dir.file("rec.Zip"), "-"}, dir.path());
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dir.read("file.txt"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before) << "no file named -";
}
