// Files that a load meets broken or hostile: archives that are empty, not ZIP at all, cut short
// at several places, with damaged or impossibly large entries, or with entry names that try to
// leave the folder; raw stream files of 0 bytes or too large to load. Each gives a clear
// message (or, for the names, loads in memory), nothing crashes, the nodes already loaded stay
// when the load fails, and no file is written, changed or removed anywhere around the file.
#include "FaultSupport.h"
#include "LaserGraph.h"
#include "LaserPackets.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// A ZIP archive in memory, made with libzip, with entries of any name.
QByteArray MakeZip(const TempDir &dir, const Entries &entries)
{
    const QString path = dir.file(QStringLiteral("made.zip"));
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return QByteArray();
    for (const auto &[name, bytes] : entries) {
        zip_source_t *source = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        zip_file_add(za, name.constData(), source, ZIP_FL_ENC_RAW);
    }
    zip_close(za);
    const QByteArray archive = dir.read(QStringLiteral("made.zip"));
    QFile::remove(path);
    return archive;
}

void PutLe32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The archive with its one entry's size, in the local and the central header, set to nearly 4 GiB.
QByteArray ClaimHugeEntry(QByteArray archive)
{
    PutLe32(archive, 22, 0xFFFFFFF0u);
    const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
    if (central >= 0)
        PutLe32(archive, central + 24, 0xFFFFFFF0u);
    return archive;
}

QByteArray FlipBytes(QByteArray bytes, int from, int to)
{
    for (int i = from; i < to && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    return bytes;
}

// The archive with the data of the given entries spoiled (their CRC no longer matches).
QByteArray SpoilEntries(QByteArray archive, std::initializer_list<int> spoiled)
{
    std::vector<qsizetype> headers;
    for (qsizetype at = archive.indexOf(QByteArray("PK\x03\x04", 4)); at >= 0;
         at = archive.indexOf(QByteArray("PK\x03\x04", 4), at + 4))
        headers.push_back(at);
    for (const int entry : spoiled) {
        const qsizetype header = headers.at(size_t(entry));
        const int nameLength = uchar(archive[header + 26]) | uchar(archive[header + 27]) << 8;
        const int extraLength = uchar(archive[header + 28]) | uchar(archive[header + 29]) << 8;
        const qsizetype data = header + 30 + nameLength + extraLength;
        archive = FlipBytes(archive, int(data + 8), int(data + 40));
    }
    return archive;
}

class HistoryFaults : public ::testing::Test {
protected:
    TempDir root;
    ScriptedDialogs dialogs; // no port: the port dialog at start is cancelled
    TfrmKVX window{root.file("lasermon.ini")};
};

} // namespace

TEST_F(HistoryFaults, BrokenFilesAreToldAndTouchNoFile)
{
    const QByteArray entry = PacketRun(20000, 200);
    const QByteArray good = MakeZip(root, {{"good.000", entry}});
    ASSERT_FALSE(good.isEmpty());
    const qsizetype central = good.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);

    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &path)> make;
        const char *says; // part of the one message expected; null: loads without a message
    } cases[] = {
        {"0-byte archive", "empty.Zip", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); }, "不是ZIP文件或已损坏"},
        {"text named as an archive", "text.zip",
         [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write("#RSBA,115200\r\n#RSAV,2\r\n"); },
         "不是ZIP文件或已损坏"},
        {"cut inside the first header", "cut30.Zip", [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(good.left(30)); },
         "不是ZIP文件或已损坏"},
        {"cut before the central directory", "cutdir.Zip",
         [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(good.left(central)); }, "不是ZIP文件或已损坏"},
        {"cut inside the end record", "cutend.Zip",
         [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(good.left(good.size() - 10)); },
         "不是ZIP文件或已损坏"},
        {"damaged entry data", "flipped.Zip",
         [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(FlipBytes(good, 60, 90)); }, "已损坏"},
        {"entry claiming nearly 4 GiB", "huge.Zip",
         [&](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(ClaimHugeEntry(good)); }, "已损坏"},
        {"missing archive", "gone.Zip", [](const QString &) {}, "文件不存在！"},
        {"missing raw file", "gone.000", [](const QString &) {}, "文件不存在！"},
        {"0-byte raw file", "empty.000", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); }, "文件无数据！"},
        {"raw file too large to load", "huge.000",
         [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.resize(qint64(3) << 30); }, // sparse
         "申请内存失败，不能打开文件！"},
        {"entry names leaving the folder", "names.Zip",
         [&](const QString &p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write(MakeZip(root, {{"../escape.000", entry}, {"/tmp/absolute.000", entry}, {"sub/../../up.000", entry},
                                    {"..\\back.000", entry}}));
         },
         nullptr},
    };
    QDir(root.path()).mkdir(QStringLiteral("rec"));
    const QByteArray before = PacketRun(40);
    window.LoadDataFile(root.write(QStringLiteral("rec/before.000"), before));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root.file(QStringLiteral("rec/") + QString::fromLatin1(c.file));
        c.make(path);
        window.LoadDataFile(root.file(QStringLiteral("rec/before.000")));
        const QStringList state = FolderState(root.path());
        const int shown = int(dialogs.messages().size());
        const QString panel = window.panelText(4);
        const QString laserPath = window.laserPath;
        const int draws = window.graph->drawCount();

        dialogs.fileAnswers.push_back(path);
        window.btnOpenFile->click();
        for (int i = 0; i < 4 && window.btnLogNext->isEnabled(); ++i)
            window.btnLogNextClick(); // every entry of an archive that loads

        if (c.says) {
            ASSERT_EQ(int(dialogs.messages().size()), shown + 1) << dialogs.messages().join('\n').toStdString();
            EXPECT_TRUE(dialogs.messages().last().contains(QString::fromUtf8(c.says))) << dialogs.messages().last().toStdString();
            // Nothing on screen changes: the nodes, the picture, panel 4 and the file remembered.
            EXPECT_TRUE(Holds(window, DecodeWhole(before))) << "a failed load leaves the nodes loaded before";
            EXPECT_EQ(window.graph->drawCount(), draws) << "the picture is not redrawn";
            EXPECT_EQ(window.panelText(4), panel);
            EXPECT_EQ(window.laserPath, laserPath);
        } else {
            EXPECT_EQ(int(dialogs.messages().size()), shown) << dialogs.messages().join('\n').toStdString();
            EXPECT_EQ(window.zipEntryCount, 4);
            EXPECT_TRUE(Holds(window, DecodeWhole(entry)));
        }
        EXPECT_EQ(FolderState(root.path()), state) << "nothing written, changed or removed";
        QFile::remove(path);
    }
}

TEST_F(HistoryFaults, ADamagedArchiveOpensAtItsFirstReadableEntryAndStepsOverDamagedOnes)
{
    const QByteArray first = PacketRun(3000, 200);
    const QByteArray second = PacketRun(3000, 900);
    const QByteArray archive = SpoilEntries(
        MakeZip(root, {{"run.000", PacketRun(3000, 100)}, {"run.001", first}, {"run.002", PacketRun(3000, 500)},
                       {"run.003", second}}),
        {0, 2});
    const QString path = root.write(QStringLiteral("flipped.Zip"), archive);
    const auto panelSays = [&](const char *index, const char *skipped) {
        const QString panel = window.panelText(4);
        return panel.contains(QString::fromUtf8(index)) && panel.contains(QString::fromUtf8(skipped));
    };

    dialogs.fileAnswers.push_back(path);
    window.btnOpenFile->click();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(Holds(window, DecodeWhole(first)));
    EXPECT_TRUE(panelSays(" , 1/4:run.001", "（已跳过损坏的条目 0）")) << window.panelText(4).toStdString();
    EXPECT_FALSE(window.btnLogPrev->isEnabled()) << "nothing readable before";
    ASSERT_TRUE(window.btnLogNext->isEnabled());

    window.btnLogNext->click();
    EXPECT_TRUE(Holds(window, DecodeWhole(second)));
    EXPECT_EQ(window.zipEntryIndex, 3);
    EXPECT_TRUE(panelSays(" , 3/4:run.003", "（已跳过损坏的条目 2）")) << window.panelText(4).toStdString();
    EXPECT_FALSE(window.btnLogNext->isEnabled());
    ASSERT_TRUE(window.btnLogPrev->isEnabled());

    window.btnLogPrev->click();
    EXPECT_TRUE(Holds(window, DecodeWhole(first)));
    EXPECT_EQ(window.zipEntryIndex, 1);
    EXPECT_TRUE(panelSays(" , 1/4:run.001", "（已跳过损坏的条目 2）")) << window.panelText(4).toStdString();
    EXPECT_FALSE(window.btnLogPrev->isEnabled());
    EXPECT_TRUE(window.btnLogNext->isEnabled());
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();

    // Every entry damaged: told once in a box, nothing shown.
    const QString spoiled = root.write(QStringLiteral("spoiled.Zip"),
                                       SpoilEntries(MakeZip(root, {{"a.000", first}, {"a.001", second}}), {0, 1}));
    dialogs.fileAnswers.push_back(spoiled);
    window.btnOpenFile->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("已损坏"))) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(Holds(window, DecodeWhole(first))) << "what was shown stays";
    EXPECT_EQ(window.laserPath, QFileInfo(path).absoluteFilePath());
}

// An entry found damaged only when a step reaches it (its data are read a piece at a time, the
// damage known at the end): told in a box naming it, with the shown entry, its panel and the
// nodes left as they were, and the step button of that direction off.
TEST_F(HistoryFaults, AStepOntoADamagedEntryIsToldAndLeavesTheShownEntry)
{
    const QByteArray first = PacketRun(3000, 200);
    const QString path = root.write(
        QStringLiteral("stepped.Zip"),
        SpoilEntries(MakeZip(root, {{"run.000", first}, {"run.001", PacketRun(400000, 700)}}), {1}));
    dialogs.fileAnswers.push_back(path);
    window.btnOpenFile->click();
    ASSERT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    ASSERT_TRUE(Holds(window, DecodeWhole(first)));
    const QString panel = window.panelText(4);
    ASSERT_TRUE(window.btnLogNext->isEnabled());

    window.btnLogNext->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QString told = dialogs.messages()[0];
    EXPECT_TRUE(told.startsWith(QStringLiteral("压缩文件中的数据已损坏：\n%1 : run.001\n").arg(path))) << told.toStdString();
    EXPECT_TRUE(Holds(window, DecodeWhole(first)));
    EXPECT_EQ(window.zipEntryIndex, 0);
    EXPECT_EQ(window.panelText(4), panel);
    EXPECT_FALSE(window.btnLogNext->isEnabled());
    EXPECT_FALSE(window.fileLoading);
}
