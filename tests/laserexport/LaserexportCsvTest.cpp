// laserexport's CSV and event lists, read back by other programs (Python's csv module and
// sqlite3's CSV import) and compared with the nodes of streams built here from the wire format;
// whole rings of archives in the order they were written, with missing and damaged archives;
// and the parallel pieces, whose output must not depend on how the input is cut.
#include "LaserPackets.h"
#include "LogFile.h"
#include "NodeCsv.h"
#include "PieceExport.h"
#include "QtPrinters.h"
#include "RecordNames.h"
#include "RecordingRing.h"
#include "RingLock.h"
#include "TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// A row as the readers give it back: every column as text, time_s as whole microseconds.
struct Row {
    QStringList fields; // node, laser, distance_cm, echo_lost, kind, event_code, f1, f2, f3, f4, time_utc
    int64_t timeUs = 0;
};

// A stream built packet by packet, with the row each node must give.
class StreamBuilder {
public:
    explicit StreamBuilder(int64_t firstNode = 0, int64_t firstByte = 0) : node_(firstNode), base_(firstByte) {}

    void packet3(int laser, int cm, int leading = 0)
    {
        const int64_t at = bytes.size();
        bytes.append(leading, char(0x05)); // the skipped leading bytes of a 4- or 5-byte packet
        append(Packet3(laser, cm));
        distance(at, laser, cm);
    }
    void packet2(int cm)
    {
        const int64_t at = bytes.size();
        append(Packet2(cm));
        distance(at, (cm >> 8) & 7, cm); // the laser bits of the 2-byte form are distance bits 10..8
    }
    void badPacket(int cm) { append(Packet3(0, cm, (Ones3(cm) + 1) & 7)); }
    // A "#CART" record with its fields as written; kind and the fields as they must come out.
    void event(const QByteArray &record, int kind, const QStringList &fields)
    {
        const int64_t at = bytes.size();
        bytes.append(record);
        Row row;
        row.fields << QString::number(node_++) << QString() << QString() << QString() << QString::number(kind)
                   << QString::number(kind, 16).toUpper();
        row.fields << fields << "";
        row.timeUs = Us(base_ + at);
        rows.push_back(row);
    }
    void noise(const QByteArray &text) { bytes.append(text); }

    static int64_t Us(int64_t byte, int baud = 115200) { return (byte * 10 * 1000000 + baud / 2) / baud; }

    QByteArray bytes;
    std::vector<Row> rows;

private:
    static int Ones3(int cm)
    {
        const Bytes p = Packet3(0, cm);
        return p[0] >> 4;
    }
    void append(const Bytes &p) { bytes.append(reinterpret_cast<const char *>(p.data()), qsizetype(p.size())); }
    void distance(int64_t at, int laser, int cm)
    {
        Row row;
        row.fields << QString::number(node_++) << QString::number(laser) << QString::number(cm)
                   << (cm == 0 ? "1" : "0") << "7" << "" << "" << "" << "" << "" << "";
        row.timeUs = Us(base_ + at);
        rows.push_back(row);
    }

    int64_t node_;
    int64_t base_;
};

// A stream of every form: packets of 2 to 5 bytes, lasers, no echo, failed checks, event
// records (among them code F4, whose fields the node keeps swapped, and fields at their limits).
StreamBuilder EveryForm(int64_t firstNode = 0, int64_t firstByte = 0)
{
    StreamBuilder s(firstNode, firstByte);
    s.packet3(0, 1500);
    s.packet3(2, 0);
    s.packet2(700);
    s.packet3(1, 30000, 1);
    s.badPacket(400);
    s.packet3(0, 12, 2);
    s.event("#CARTF0,12,0x1A,3,4\r\n", 240, {"12", "26", "3", "4"});
    s.packet3(0, 1501);
    s.event("#CARTF4,5,7,8,9\r", 244, {"5", "7", "8", "9"});
    s.packet3(0, 2000);
    s.event("#CARTE3,4294967295,0xFFFFFFFF,0,1\n", 227, {"4294967295", "-1", "0", "1"});
    s.noise("#RS reply line that is no event\r\n");
    s.packet3(0, 2001);
    return s;
}

QString RunProgram(const QString &program, const QStringList &arguments, int *code = nullptr, QByteArray *err = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (err)
        *err = process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int Laserexport(const QStringList &arguments, QByteArray *err = nullptr)
{
    int code = -1;
    RunProgram(QStringLiteral(LASEREXPORT), arguments, &code, err);
    return code;
}

const QStringList kColumns{"node", "time_s", "laser", "distance_cm", "echo_lost", "kind", "event_code",
                           "f1", "f2", "f3", "f4", "time_utc"};

// Lines of "|"-joined columns, time_s as whole microseconds, into rows.
std::vector<Row> ParseRows(const QString &text)
{
    std::vector<Row> rows;
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split('|');
        if (fields.size() != kColumns.size()) {
            ADD_FAILURE() << "row of " << fields.size() << " columns: " << line.toStdString();
            continue;
        }
        Row row;
        row.timeUs = fields.takeAt(1).toLongLong();
        row.fields = fields;
        rows.push_back(row);
    }
    return rows;
}

// The CSV as Python's csv module reads it: the header checked, every row's columns.
std::vector<Row> ReadWithPython(const QString &csv)
{
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    rows = csv.reader(f, strict=True)\n"
        "    assert next(rows) == sys.argv[2].split(','), 'header'\n"
        "    for r in rows:\n"
        "        r[1] = str(round(float(r[1]) * 1e6))\n"
        "        print('|'.join(r))\n");
    int code = -1;
    QByteArray err;
    const QString out = RunProgram("python3", {"-c", script, csv, kColumns.join(',')}, &code, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    return ParseRows(out);
}

// The CSV imported into a table by sqlite3 (its header row gives the column names).
std::vector<Row> ReadWithSqlite(const QString &csv)
{
    QStringList columns = kColumns;
    columns[1] = "CAST(round(time_s * 1000000) AS INTEGER)";
    int code = -1;
    QByteArray err;
    const QString out = RunProgram("sqlite3", {"-batch", ":memory:", ".import --csv " + csv + " nodes", ".mode list",
                                        "SELECT " + columns.join(',') + " FROM nodes ORDER BY rowid;"},
                            &code, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    return ParseRows(out);
}

void ExpectRows(const std::vector<Row> &got, const std::vector<Row> &expected, const char *reader)
{
    SCOPED_TRACE(reader);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].fields, expected[i].fields) << "row " << i;
        EXPECT_NEAR(double(got[i].timeUs), double(expected[i].timeUs), 1.0) << "row " << i;
    }
}

void MakeArchive(const TempDir &dir, const QString &archive, const QList<QPair<QString, QByteArray>> &entries)
{
    QStringList arguments{"-q", "-j", archive};
    const QString folder = dir.file("entries");
    QDir().mkpath(folder);
    for (const auto &[name, bytes] : entries) {
        QFile file(folder + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        arguments << file.fileName();
    }
    ASSERT_EQ(QProcess::execute("zip", arguments), 0);
    QDir(folder).removeRecursively();
}

std::vector<Row> EventRows(const std::vector<Row> &rows)
{
    std::vector<Row> events;
    for (const Row &row : rows)
        if (row.fields[4] != "7")
            events.push_back(row);
    return events;
}

} // namespace

TEST(LaserexportCsv, ReadersGetTheNodesOfEveryEntryWithIndexAndTimeRunningOn)
{
    TempDir dir;
    const StreamBuilder first = EveryForm();
    const StreamBuilder second = EveryForm(int64_t(first.rows.size()), first.bytes.size());
    MakeArchive(dir, dir.file("rec.Zip"), {{"rec.000", first.bytes}, {"rec.001", second.bytes}});
    std::vector<Row> expected = first.rows;
    expected.insert(expected.end(), second.rows.begin(), second.rows.end());

    QByteArray err;
    ASSERT_EQ(Laserexport({"--csv", dir.file("rec.Zip"), dir.file("all.csv")}, &err), 0) << err.toStdString();
    const QByteArray csv = dir.read("all.csv");
    EXPECT_TRUE(csv.startsWith(kColumns.join(',').toUtf8() + '\n'));
    EXPECT_FALSE(csv.contains('\r'));
    ExpectRows(ReadWithPython(dir.file("all.csv")), expected, "python csv");
    ExpectRows(ReadWithSqlite(dir.file("all.csv")), expected, "sqlite3");

    ASSERT_EQ(Laserexport({"--events", dir.file("rec.Zip"), dir.file("events.csv")}, &err), 0) << err.toStdString();
    ExpectRows(ReadWithPython(dir.file("events.csv")), EventRows(expected), "python csv, events");
    ExpectRows(ReadWithSqlite(dir.file("events.csv")), EventRows(expected), "sqlite3, events");
}

TEST(LaserexportCsv, BaudGivesTheTimeAndBadOptionsAreRefused)
{
    TempDir dir;
    const StreamBuilder s = EveryForm();
    const QString raw = dir.write("rec.bin", s.bytes);
    ASSERT_EQ(Laserexport({"--csv", "--baud", "9600", raw, dir.file("slow.csv")}), 0);
    const std::vector<Row> rows = ReadWithPython(dir.file("slow.csv"));
    ASSERT_EQ(rows.size(), s.rows.size());
    int64_t byte = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The row's time at 115200 gives its byte; at 9600 it is 12 times later.
        while (StreamBuilder::Us(byte) < s.rows[i].timeUs)
            ++byte;
        EXPECT_NEAR(double(rows[i].timeUs), double(byte) * 10 * 1e6 / 9600, 1.0) << "row " << i;
    }

    struct Case {
        const char *name;
        QStringList arguments;
        int code;
    } cases[] = {
        {"baud zero", {"--csv", "--baud", "0", raw, dir.file("x.csv")}, 2},
        {"baud not a number", {"--csv", "--baud", "fast", raw, dir.file("x.csv")}, 2},
        {"entry with ring", {"--ring", "--entry", "0", dir.file("rec.Zip"), dir.file("x.csv")}, 2},
        {"ring without archives", {"--ring", "--csv", dir.file("none"), dir.file("x.csv")}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray err;
        EXPECT_EQ(Laserexport(c.arguments, &err), c.code);
        EXPECT_FALSE(err.isEmpty());
        EXPECT_FALSE(QFile::exists(dir.file("x.csv")));
    }
    int code = -1;
    const QString help = RunProgram(QStringLiteral(LASEREXPORT), {"--help"}, &code);
    EXPECT_EQ(code, 0);
    for (const QString &column : kColumns)
        EXPECT_TRUE(help.contains(column)) << column.toStdString();
}

// A ring recorded at 38,400 baud over 20.4 s of wall clock: 10 s of a full line, the scanner
// silent for 5 s, 5 s more, then the line at 1,382,400 baud (a new segment) for 0.3 s. Exported
// without --baud, time_s spans that time and time_utc tells when; the same bytes in an archive
// made as before are counted at the default rate, and standard error says so.
TEST(LaserexportTime, RecordedTimesGiveTimeAndUtcWithoutBaud)
{
    constexpr int64_t kStart = 1797477000000; // 2026-12-17 03:10:00 UTC
    TempDir dir;
    const QByteArray chunk = PacketRun(192, 700, 0);
    QByteArray all;
    {
        TLogFile log(dir.file("road"), 131072, 33554432, 20);
        int64_t now = kStart;
        for (int n = 0; n < 100; ++n) { // 150 ms of line each
            now += n == 67 ? 150 + 5000 : 150;
            log.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()), {now, 38400});
            all += chunk;
        }
        for (int n = 0; n < 72; ++n) { // 4.17 ms of line each
            now += 5;
            log.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()), {now, 1382400});
            all += chunk;
        }
        log.Close();
    }
    QByteArray err;
    ASSERT_EQ(Laserexport({"--csv", "--ring", dir.file("road.Zip"), dir.file("road.csv")}, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    const QList<QByteArray> lines = dir.read("road.csv").split('\n');
    ASSERT_EQ(lines.size(), 1 + 172 * 192 + 1);
    EXPECT_EQ(lines[0], kColumns.join(',').toUtf8());
    const auto column = [&](int row, int c) { return lines[row].split(',')[c]; };
    EXPECT_EQ(column(1, 1), "0.000000");
    EXPECT_EQ(column(1, 11), "2026-12-17T03:10:00.000Z");
    // The last node of the pause's chunk, and the first after it.
    EXPECT_NEAR(column(67 * 192, 1).toDouble(), 67 * 0.15 - 0.00078125, 1e-6);
    EXPECT_NEAR(column(67 * 192 + 1, 1).toDouble(), 67 * 0.15 + 5, 1e-6);
    EXPECT_EQ(column(67 * 192 + 1, 11), "2026-12-17T03:10:15.050Z");
    // The last node: 100 chunks and 5 s, then 72 chunks of the fast line (each 0.8 ms later than
    // its bytes allow: counted on until they are 50 ms behind, then marked).
    const double end = 100 * 0.15 + 5 + 71 * 0.005 + 191 * 30.0 / 1382400;
    EXPECT_NEAR(column(172 * 192, 1).toDouble(), end, 0.051);

    // The same bytes as an archive made before: counted at 115200 baud, and said so.
    MakeArchive(dir, dir.file("old.Zip"), {{"old.000", all}});
    ASSERT_EQ(Laserexport({"--csv", dir.file("old.Zip"), dir.file("old.csv")}, &err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("recorded without times: time_s counted at 115200 baud, the default")) << err.toStdString();
    const QList<QByteArray> old = dir.read("old.csv").split('\n');
    ASSERT_EQ(old.size(), lines.size());
    EXPECT_EQ(old[192].split(',')[1], QByteArray::number(double(191 * 3 * 10) / 115200, 'f', 6));
    EXPECT_TRUE(old[192].endsWith(",")) << "no time_utc";
    ASSERT_EQ(Laserexport({"--csv", "--baud", "38400", dir.file("old.Zip"), dir.file("old.csv")}, &err), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

namespace {

// A ring of archives as a recording leaves it. Each segment holds one packet whose distance
// is the segment's number in the order written, so the export's order shows in its distances.
class RingBuilder {
public:
    explicit RingBuilder(const TempDir &dir) : dir_(dir), base_(dir.file("road")) {}

    // Writes archive j with segments 000 .. count - 1, numbered on from the last written.
    void archive(int j, int count)
    {
        QList<QPair<QString, QByteArray>> entries;
        for (int k = 0; k < count; ++k) {
            const Bytes p = Packet3(0, 100 + written_++);
            entries.append({QString::asprintf("road.%03d", k), QByteArray(reinterpret_cast<const char *>(p.data()), 3)});
        }
        QFile::remove(path(j));
        MakeArchive(dir_, path(j), entries);
        QFile file(path(j));
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(written_), QFileDevice::FileModificationTime);
    }
    QString path(int j) const { return recordnames::ArchivePath(base_, j); }
    const QString &base() const { return base_; }

private:
    const TempDir &dir_;
    QString base_;
    int written_ = 0;
};

// The distances of a CSV export, in order.
QStringList Distances(const std::vector<Row> &rows)
{
    QStringList distances;
    for (const Row &row : rows)
        distances << row.fields[2];
    return distances;
}

QStringList Span(int first, int count)
{
    QStringList distances;
    for (int i = 0; i < count; ++i)
        distances << QString::number(100 + first + i);
    return distances;
}

} // namespace

TEST(LaserexportRing, WrappedRingsComeOldestFirst)
{
    constexpr int kFull = recordnames::kSegmentsPerArchive;
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> writes; // archive, segments, in the order written
        std::vector<int> removed;                // archives the ring removed after the writes
        QStringList expected;
    } cases[] = {
        {"not wrapped", {{0, kFull}, {1, 7}}, {}, Span(0, kFull) + Span(kFull, 7)},
        {"wrapped, the newest short",
         {{0, kFull}, {1, kFull}, {2, kFull}, {0, kFull}, {1, 42}},
         {},
         Span(2 * kFull, kFull) + Span(3 * kFull, kFull) + Span(4 * kFull, 42)},
        {"wrapped, the newest full and the next removed",
         {{0, kFull}, {1, kFull}, {2, kFull}, {3, kFull}, {0, kFull}},
         {1},
         Span(2 * kFull, kFull) + Span(3 * kFull, kFull) + Span(4 * kFull, kFull)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RingBuilder ring(dir);
        for (const auto &[archive, segments] : c.writes)
            ring.archive(archive, segments);
        for (const int archive : c.removed)
            QFile::remove(ring.path(archive));
        for (const QString &input : {ring.path(0), ring.base()}) {
            QByteArray err;
            // Archives made without times: the rate given, so nothing to say.
            ASSERT_EQ(Laserexport({"--ring", "--csv", "--baud", "115200", input, dir.file("ring.csv")}, &err), 0)
                << err.toStdString();
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            const std::vector<Row> rows = ReadWithPython(dir.file("ring.csv"));
            EXPECT_EQ(Distances(rows), c.expected);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().fields[0], QString::number(c.expected.size() - 1)) << "the index runs on";
        }
    }
}

TEST(LaserexportRing, MissingOrDamagedArchiveInTheMiddleIsToldAndSkipped)
{
    constexpr int kFull = recordnames::kSegmentsPerArchive;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        TempDir dir;
        RingBuilder ring(dir);
        ring.archive(0, kFull);
        ring.archive(1, kFull);
        ring.archive(2, 5);
        if (damaged) {
            QFile file(ring.path(1));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            for (qsizetype i = bytes.size() - 200; i < bytes.size(); ++i)
                bytes[i] = char(bytes[i] ^ 0x5A);
            file.seek(0);
            file.write(bytes);
        } else {
            QFile::remove(ring.path(1));
        }
        for (const char *format : {"--csv", "--events"}) {
            QByteArray err;
            EXPECT_EQ(Laserexport({"--ring", format, ring.base(), dir.file("ring.csv")}, &err), 1);
            EXPECT_TRUE(err.contains(QFileInfo(ring.path(1)).fileName().toUtf8())) << err.toStdString();
            EXPECT_FALSE(err.contains(QFileInfo(ring.path(2)).fileName().toUtf8())) << err.toStdString();
        }
        QByteArray err;
        ASSERT_EQ(Laserexport({"--ring", "--csv", ring.base(), dir.file("ring.csv")}, &err), 1);
        const std::vector<Row> rows = ReadWithPython(dir.file("ring.csv"));
        EXPECT_EQ(Distances(rows), Span(0, kFull) + Span(2 * kFull, 5));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().fields[0], QString::number(kFull + 4));
        // The text format exports the same nodes, after the same complaint.
        ASSERT_EQ(Laserexport({"--ring", ring.base(), dir.file("ring.txt")}, &err), 1);
        EXPECT_TRUE(dir.read("ring.txt").contains(QByteArray("\r\n") + QByteArray::number(100 + 2 * kFull + 4) + "\r\n"));
    }
}

namespace {

// Gives the archive at path the comment of a recording ring, as the recorder writes it.
void Stamp(const QString &path, const RecordingRing &ring)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), 0, &code);
    ASSERT_NE(archive, nullptr);
    const QByteArray comment = ring.Comment();
    ASSERT_EQ(zip_set_archive_comment(archive, comment.constData(), zip_uint16_t(comment.size())), 0);
    ASSERT_EQ(zip_close(archive), 0);
    ASSERT_EQ(RecordingRing::IdentityOf(path)->id, ring.id());
}

} // namespace

// Archives at the ring's names that carry another ring's identity (the first archives of rings
// "road.003", ...) are named and skipped; the ring's own archives are exported, and a gap the
// other rings' archives leave is not a missing archive of this ring.
TEST(LaserexportRing, ArchivesOfOtherRingsAtItsNamesAreNamedAndSkipped)
{
    constexpr int kFull = recordnames::kSegmentsPerArchive;
    TempDir dir;
    RingBuilder ring(dir);
    const RecordingRing road = RecordingRing::Start(ring.base(), 20);
    ring.archive(0, kFull);
    ring.archive(1, 7);
    Stamp(ring.path(0), road);
    Stamp(ring.path(1), road);
    for (int j = 3; j <= 5; ++j) {
        const QString other = recordnames::RemoveExtension(ring.path(j));
        const Bytes p = Packet3(0, 999);
        MakeArchive(dir, ring.path(j), {{QFileInfo(other).fileName() + ".000", QByteArray(reinterpret_cast<const char *>(p.data()), 3)}});
        Stamp(ring.path(j), RecordingRing::Start(ring.path(j), 20));
    }
    QByteArray err;
    ASSERT_EQ(Laserexport({"--ring", "--csv", ring.base(), dir.file("ring.csv")}, &err), 0) << err.toStdString();
    EXPECT_EQ(Distances(ReadWithPython(dir.file("ring.csv"))), Span(0, kFull) + Span(kFull, 7));
    for (int j = 3; j <= 5; ++j)
        EXPECT_TRUE(err.contains(QStringLiteral("%1 belongs to another recording ring (road.00%2), not to road: skipped")
                                     .arg(ring.path(j))
                                     .arg(j)
                                     .toUtf8()))
            << err.toStdString();
    EXPECT_FALSE(err.contains("missing")) << err.toStdString();
}

// A ring being recorded is exported as far as its archives go, and standard error says so: the
// recording's process and lock file, that the segment it records is not in the export yet, and
// where the export ends. The exit stays 0.
TEST(LaserexportRing, ARingBeingRecordedIsToldWithWhereTheExportEnds)
{
    constexpr int kFull = recordnames::kSegmentsPerArchive;
    TempDir dir;
    RingBuilder ring(dir);
    ring.archive(0, kFull);
    ring.archive(1, 7);
    const QString lock = ring.path(0) + QStringLiteral(".lock");
    const auto held = FileLock::Take(lock, "4242 20\n", nullptr);
    ASSERT_TRUE(held);
    struct Case {
        QStringList arguments;
        QString end;
    } cases[] = {
        // The rate given: these archives hold no times, and the default rate would add a note.
        {{"--ring", "--csv", "--baud", "115200", ring.base(), dir.file("ring.csv")}, ring.path(1) + QStringLiteral(", entry road.006")},
        {{"--csv", "--baud", "115200", ring.path(0), dir.file("first.csv")}, ring.path(0) + QStringLiteral(", entry road.099")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QByteArray err;
        ASSERT_EQ(Laserexport(c.arguments, &err), 0) << err.toStdString();
        EXPECT_EQ(QString::fromUtf8(err),
                  QStringLiteral("laserexport: %1 is being recorded now (process 4242, %2): the segment it is recording is "
                                 "not in the export yet; the export ends at %3\n")
                      .arg(ring.path(0), lock, c.end));
    }
}

namespace {

// A long random stream of every form, with text runs longer than a piece.
QByteArray LongStream(std::mt19937 &random, size_t size)
{
    QByteArray bytes;
    std::uniform_int_distribution<int> pick(0, 99999), cm(0, 32767);
    while (size_t(bytes.size()) < size) {
        const int kind = pick(random) / 1000;
        if (kind < 80) {
            const Bytes p = Packet3(kind % 3, cm(random));
            bytes.append(reinterpret_cast<const char *>(p.data()), 3);
        } else if (kind < 88) {
            const Bytes p = Packet2(cm(random) % 4096);
            bytes.append(reinterpret_cast<const char *>(p.data()), 2);
        } else if (kind < 95) {
            bytes.append(QString::asprintf("#CARTF%X,%d,0x%X,%d,%d\r\n", kind % 16, cm(random), cm(random),
                                           cm(random), cm(random))
                             .toLatin1());
        } else if (kind < 99 || pick(random) % 1000 < 999) {
            bytes.append(char(random() & 0xFF));
        } else {
            bytes.append(QByteArray(int(PieceExport::kPieceBytes) + cm(random), 'a') + "#CARTE1,1,2,3,4\n");
        }
    }
    return bytes;
}

// The CSV of the parts, each handed over in buffers of at most cut bytes, formatted by workers.
std::string ExportInBuffers(const std::vector<QByteArray> &parts, size_t cut, int workers)
{
    std::string out;
    const nodecsv::RowFormat rows(115200, false);
    PieceExport exporter(
        30000, workers,
        [&rows](nodecsv::TextBuffer &text, const LaserNode *nodes, const int32_t *starts, int count, int64_t first,
                int64_t base) { rows.append(text, nodes, starts, count, first, base); },
        [&out](const char *data, size_t size) {
            out.append(data, size);
            return true;
        });
    for (const QByteArray &part : parts) {
        for (qsizetype at = 0; at < part.size(); at += qsizetype(cut)) {
            auto buffer = std::make_shared<const QByteArray>(part.mid(at, qsizetype(cut)));
            EXPECT_TRUE(exporter.add(buffer));
        }
        EXPECT_TRUE(exporter.endPart());
    }
    EXPECT_TRUE(exporter.finish());
    return out;
}

// The same CSV from one decode of each part with room for every node.
std::string ExportWhole(const std::vector<QByteArray> &parts)
{
    nodecsv::TextBuffer text;
    const nodecsv::RowFormat rows(115200, false);
    TLaserDecode decoder;
    int64_t first = 0, base = 0;
    for (const QByteArray &part : parts) {
        std::vector<LaserNode> nodes(size_t(part.size()));
        std::vector<int32_t> starts(nodes.size());
        const int count = decoder.DecodeWithStarts(nodes.data(), starts.data(), int(nodes.size()),
                                                   reinterpret_cast<const uint8_t *>(part.constData()),
                                                   int(part.size()), 30000, false);
        EXPECT_EQ(count, decoder.Decode(nodes.data(), int(nodes.size()),
                                        reinterpret_cast<const uint8_t *>(part.constData()), int(part.size()), 30000));
        rows.append(text, nodes.data(), starts.data(), count, first, base);
        first += count;
        base += part.size();
    }
    return std::string(text.data(), text.size());
}

} // namespace

TEST(PieceExport, OutputDoesNotDependOnHowTheInputIsCut)
{
    std::mt19937 random(7);
    std::vector<QByteArray> parts;
    for (size_t size : {size_t(3) << 20, size_t(2), size_t(700000)})
        parts.push_back(LongStream(random, size));
    // A part ending in a 2-byte packet, which a decode of the whole part leaves undecoded.
    const Bytes two = Packet2(300);
    parts.push_back(PacketRun(10) + QByteArray(reinterpret_cast<const char *>(two.data()), 2));
    const std::string whole = ExportWhole(parts);
    ASSERT_GT(whole.size(), size_t(10) << 20);
    for (const size_t cut : {size_t(1) << 30, size_t(1) << 20, size_t(65536), size_t(4099), size_t(7)}) {
        for (const int workers : {1, 2, 5}) {
            if (cut < 4099 && workers != 2)
                continue; // byte-sized buffers are slow; one worker count shows them
            SCOPED_TRACE(testing::Message() << "buffers of " << cut << " bytes, " << workers << " workers");
            EXPECT_TRUE(ExportInBuffers(parts, cut, workers) == whole);
        }
    }
}

// The node index and time columns where their digits carry (9999 to 10000, a new whole second,
// indices and times far beyond a recording's), and distances of every width, against text
// written here with the standard library.
TEST(RowFormat, IndexTimeAndDistanceAreTheirDecimalValues)
{
    struct Case {
        int64_t firstNode;
        int64_t byteBase; // the first node's byte
        int bytesApart;
    };
    const int baud = 115200;
    const Case cases[] = {
        {0, 0, 3},
        {9990, 11500, 3},             // index 9999 to 10000, time past 1 s
        {99999990, 115180, 2},        // index 10^8 - 1 to 10^8
        {1999999990, 11519990, 5},    // time past 1000 s
        {int64_t(1) << 40, int64_t(1) << 36, 4},
    };
    const int32_t distances[] = {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 32767, -1, -32768};
    const int count = 24;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "from node " << c.firstNode << " at byte " << c.byteBase);
        std::vector<LaserNode> nodes(count);
        std::vector<int32_t> starts(count);
        std::string expected;
        for (int i = 0; i < count; ++i) {
            nodes[size_t(i)] = LaserNode{0, uint8_t(i % 8), kDistanceNodeKind, distances[i % 12], 0, 0, 0};
            starts[size_t(i)] = i * c.bytesApart;
            const int64_t us = ((c.byteBase + i * c.bytesApart) * 10 * 1000000 + baud / 2) / baud;
            char time[40];
            std::snprintf(time, sizeof time, "%lld.%06lld", static_cast<long long>(us / 1000000),
                          static_cast<long long>(us % 1000000));
            const int32_t cm = distances[i % 12];
            expected += std::to_string(c.firstNode + i) + ',' + time + ',' + std::to_string(i % 8) + ','
                + std::to_string(cm) + (cm == 0 ? ",1" : ",0") + ",7,,,,,,\n";
        }
        nodecsv::TextBuffer text;
        nodecsv::RowFormat(baud, false).append(text, nodes.data(), starts.data(), count, c.firstNode, c.byteBase);
        EXPECT_EQ(std::string(text.data(), text.size()), expected);
    }
}
