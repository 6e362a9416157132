// Three recordings in one folder, with rings that wrap and names that meet ("road", "roadx",
// "road2", ...), killed and started again (under new names, as the service does), while starts
// fail again and again: for want of their device, because their ring is taken, or because their
// name is an archive name of a stopped ring ("road.003", refused naming "road"); now and then
// the folder is removed with everything in it and made again under the running recordings.
// Each start repairs what the killed ones left. The seed chooses everything that can be
// replayed: the kill point and the count at which most recordings kill themselves (a failing
// seed fails again), the delays, which slot is stopped, and the rounds and moments the folder
// is removed. The rest are killed with kill -9 after a delay, which cannot be replayed; each
// such kill prints when it landed (the time, the bytes handed to the writer, the segments
// finished and the add in progress), so a failure can be read. At the end every archive passes
// unzip's test, no journal, lock or segment file is left and no two rings share a file, and every
// ring's bytes are accounted for. A ring the folder's removal did not touch holds, in its archives
// in ring order followed by its told ".kept" files, one run of its stream: every byte that reached
// a segment file since the ring's oldest archive is there exactly once, from the stream's start
// unless the ring wrapped. A ring the removal went through holds its stream's bytes in order, each
// once, and the bytes missing (between them, before them unless it wrapped, and up to what its
// recording had written when it was killed) are no more than it counted as not stored (or kept in
// files that went with the folder), however many removals it lived through. A recording killed
// before it came to notice a removal, or whose files a removal took after its end (or after it
// had handed over its whole stream, when it writes nothing more and so notices nothing), leaves
// no file.
// The seed is fixed (LASERMON_KILL_SEED overrides it, LASERMON_KILL_ROUNDS the rounds).
#include "ArchiveJournal.h"
#include "RecordChildProcess.h"
#include "RecordNames.h"
#include "RecordRing.h"
#include "RecordStream.h"
#include "RecordingRecovery.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kArchives = 2; // wraps after 200 segments, about 16 MB
constexpr int kBuffer = 16384;
constexpr int kSegment = 65536;
constexpr int kChunk = 10000;                // record-child's chunk
constexpr qint64 kMaxBytes = 40 << 20;       // about two turns of the ring
constexpr int kSlots = 3;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct KilledRun {
    QString base;
    qint64 handed = -1;   // before the call the kill cut short
    int removals = 0;     // folder removals while its recording ran
    int removalsAfter = 0; // folder removals after its recording ended, which took all its files
    bool noticed = false; // its recording told that its files went
    qint64 notStored = 0; // its recording's last counts
    qint64 kept = 0;
    qint64 dropped = 0;   // bytes its ring dropped as it wrapped
};

// The names of run n: names that meet in their beginnings, "road", "roadx", "road2", "road2x", ...
QString RunName(int n)
{
    const QString stem = n / 2 == 0 ? QStringLiteral("road") : QStringLiteral("road%1").arg(n / 2 + 1);
    return n % 2 ? stem + QLatin1Char('x') : stem;
}

// The pieces of a ring's bytes (entries, kept files) as stretches of its stream.
struct Piece {
    qint64 from = -1; // where in the stream; -1 when the piece is no stretch of it
    qint64 size = 0;
};

// Where a piece of a ring begins in the stream, searched from at on up to limit; -1 if nowhere.
qint64 PieceOffset(const QByteArray &bytes, qint64 at, qint64 limit)
{
    for (; at <= limit; ++at) {
        if (char(RecordStreamByte(at)) == bytes[0] && RecordStream(at, int(std::min<qsizetype>(64, bytes.size()))) == bytes.left(64))
            return RecordStream(at, int(bytes.size())) == bytes ? at : -1;
    }
    return -1;
}

// A kill point of the recorder and the count at which it fires, as the seed chooses them.
QByteArray ChooseKillPoint(std::mt19937 &random)
{
    struct Point {
        const char *name;
        int most; // reached about once a flush (segment-written) or once an add (the others)
    } points[] = {{"segment-written", 1200}, {"journal-written", 300}, {"compressing", 300},
                  {"appended", 300},         {"journal-removed", 300}};
    const Point &point = points[random() % std::size(points)];
    const int n = std::uniform_int_distribution<int>(1, point.most)(random);
    return QByteArray(point.name) + ':' + QByteArray::number(n);
}

// Where in the stream bytes begin (they are one run of it), searched up to limit; -1 if not.
qint64 StreamOffset(const QByteArray &bytes, qint64 limit)
{
    if (bytes.isEmpty())
        return 0;
    for (qint64 at = 0; at <= limit; ++at) {
        if (char(RecordStreamByte(at)) == bytes[0] && RecordStream(at, int(std::min<qsizetype>(64, bytes.size()))) == bytes.left(64))
            return at;
    }
    return -1;
}

} // namespace

TEST(RingRandomKill, EveryByteThatReachedASegmentIsInOneEntryOrOneToldKeptFile)
{
    const unsigned seed = qEnvironmentVariableIsSet("LASERMON_KILL_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("LASERMON_KILL_SEED"))
                              : 20261216u;
    const int rounds = qEnvironmentVariableIsSet("LASERMON_KILL_ROUNDS") ? qEnvironmentVariableIntValue("LASERMON_KILL_ROUNDS") : 6;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TempDir dir;
    QStringList told;
    QStringList repairs; // what the starts' and the last repair told (a part of told)
    std::vector<KilledRun> runs;
    std::array<std::unique_ptr<RecordChild>, kSlots> recorders;
    std::array<int, kSlots> recorderRun{};
    std::array<QByteArray, kSlots> killAt;
    std::array<QElapsedTimer, kSlots> since;
    std::array<bool, kSlots> ready{}; // the slot's recording took its ring (not killed in its start's repair)
    // The bytes the slot's recording had handed over when the last removal it lived through was
    // over, or -1: it is killed at random only once it has written enough after that to have
    // counted what the removal took (see stop).
    std::array<qint64, kSlots> handedAtRemoval{};
    int pointKills = 0, randomKills = 0, failures = 0, nameRefusals = 0, removals = 0;
    // The folder removed with everything in it and made again, under the running recordings:
    // moved away at once (files the recordings create meanwhile would keep a folder being
    // emptied file by file from going), then removed. An add under way finishes in the folder
    // it opened, moved away or not, and may make files there meanwhile: the removal is tried
    // again until that add is over.
    const auto removeFolder = [&] {
        for (KilledRun &run : runs)
            ++run.removalsAfter;
        for (int slot = 0; slot < kSlots; ++slot) {
            KilledRun &run = runs[size_t(recorderRun[size_t(slot)])];
            if (!recorders[size_t(slot)]->process().waitForFinished(0)) {
                --run.removalsAfter;
                ++run.removals;
            }
        }
        ++removals;
        const QString gone = dir.path() + QStringLiteral(".gone");
        ASSERT_TRUE(QDir().rename(dir.path(), gone));
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        QElapsedTimer removing;
        removing.start();
        while (!QDir(gone).removeRecursively())
            ASSERT_LT(removing.elapsed(), 60000) << "the moved folder is removed once its adds are over";
        for (int slot = 0; slot < kSlots; ++slot) {
            RecordChild &child = *recorders[size_t(slot)];
            if (child.process().state() == QProcess::NotRunning)
                continue;
            while (child.process().waitForReadyRead(0)) {
            } // everything it printed before the files were gone
            handedAtRemoval[size_t(slot)] = child.last("handed");
        }
        std::printf("folder removed and made again\n");
    };
    const auto start = [&](int slot) {
        // Names that meet in their beginnings: "r3" and "r3x".
        const int n = int(runs.size());
        runs.push_back({dir.file(RunName(n))});
        recorderRun[size_t(slot)] = n;
        handedAtRemoval[size_t(slot)] = -1;
        killAt[size_t(slot)] = random() % 3 ? ChooseKillPoint(random) : QByteArray();
        if (!killAt[size_t(slot)].isEmpty())
            std::printf("%s kills itself at %s\n", qPrintable(QFileInfo(runs.back().base).fileName()), killAt[size_t(slot)].constData());
        recorders[size_t(slot)] = std::make_unique<RecordChild>(
            runs.back().base + QStringLiteral(".Zip"), kBuffer, kSegment,
            killAt[size_t(slot)].isEmpty() ? nullptr : killAt[size_t(slot)].constData(), kArchives, kMaxBytes);
        since[size_t(slot)].start();
        // Its ring is taken once it says it is ready (its repair of the folder done), unless it
        // killed itself first.
        ready[size_t(slot)] = recorders[size_t(slot)]->waitFor(QStringLiteral("ready 0\n"));
        EXPECT_TRUE(ready[size_t(slot)] || recorders[size_t(slot)]->process().state() == QProcess::NotRunning)
            << recorders[size_t(slot)]->read().toStdString();
    };
    const auto stop = [&](int slot) {
        RecordChild &child = *recorders[size_t(slot)];
        if (!killAt[size_t(slot)].isEmpty()) {
            EXPECT_TRUE(child.killedItself()) << "did not reach " << killAt[size_t(slot)].constData();
            ++pointKills;
        } else {
            // A recording counts what a removal took when it next writes, and the segment it was
            // writing when the folder went only when that segment ends: a kill in between would
            // find the removal told and its last segment neither stored nor counted yet. It is
            // given the writes that count it (two flushes: the open segment, then the archives)
            // before the kill. (The seed's kill points still stop recordings before they notice.)
            if (handedAtRemoval[size_t(slot)] >= 0) {
                const qint64 lastChunk = (kMaxBytes - 1) / kChunk * kChunk;
                const qint64 counted = std::min(handedAtRemoval[size_t(slot)] + 5 * kChunk, lastChunk);
                QElapsedTimer waiting;
                waiting.start();
                while (child.last("handed") < counted && child.process().state() != QProcess::NotRunning
                       && waiting.elapsed() < 60000)
                    child.process().waitForReadyRead(100);
                EXPECT_GE(child.last("handed"), counted) << "the recording writes on after the removal";
            }
            const QStringList journals = ArchiveJournal::ArchivesWithJournalIn(dir.path());
            child.kill();
            ++randomKills;
            // The killed recording's own add, if one was under way.
            const QString name = QFileInfo(runs[size_t(recorderRun[size_t(slot)])].base).fileName();
            QStringList adds;
            for (const QString &archive : journals) {
                if (QFileInfo(archive).fileName().startsWith(name + QLatin1Char('.')))
                    adds << QFileInfo(archive).fileName();
            }
            std::printf("kill -9 of %s after %lld ms: %lld bytes handed, %lld segments finished, add in progress: %s\n",
                        qPrintable(name),
                        qint64(since[size_t(slot)].elapsed()), child.last("handed"), std::max<qint64>(child.last("finished"), 0),
                        adds.isEmpty() ? "none" : qPrintable(adds.join(QLatin1Char(' '))));
        }
        KilledRun &run = runs[size_t(recorderRun[size_t(slot)])];
        run.handed = child.last("handed");
        run.notStored = std::max<qint64>(child.last("not-stored"), 0);
        run.kept = std::max<qint64>(child.last("kept"), 0);
        run.dropped = std::max<qint64>(child.last("dropped"), 0);
        run.noticed = !child.lines("notice").filter(QStringLiteral("已被删除或替换")).isEmpty();
        repairs << child.lines("told");
        told << child.lines("told") << child.lines("notice");
        EXPECT_EQ(child.lines("refused"), QStringList()) << child.read().toStdString();
    };
    for (int slot = 0; slot < kSlots; ++slot)
        start(slot);
    const int removalRound = int(random() % unsigned(std::max(rounds, 1)));
    for (int round = 0; round < rounds; ++round) {
        const int slot = int(random() % kSlots);
        // Other starts fail while the recordings go on, until the moment of the kill.
        const int delay = std::uniform_int_distribution<int>(30, 700)(random);
        // In one round the seed chooses, and in about one other of three, the folder goes at a
        // moment within the delay.
        const bool remove = round == removalRound || random() % 3 == 0;
        int removeAt = remove ? std::uniform_int_distribution<int>(0, delay)(random) : -1;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < delay) {
            if (removeAt >= 0 && elapsed.elapsed() >= removeAt) {
                removeFolder();
                removeAt = -1;
            }
            const int other = int(random() % kSlots);
            // A ring whose recording was killed in its start's repair has no file to be refused for,
            // nor, until its recording notices, one whose files went with the folder.
            const KilledRun &otherRun = runs[size_t(recorderRun[size_t(other)])];
            if (failures % 2 == 0 || !ready[size_t(other)] || otherRun.removals + otherRun.removalsAfter > 0) {
                QProcess noDevice;
                noDevice.start(QStringLiteral(LASERRECORD), {dir.file(QStringLiteral("no-such-device")),
                                                            dir.file(QStringLiteral("failed%1").arg(failures))});
                ASSERT_TRUE(noDevice.waitForFinished(60000));
                EXPECT_EQ(noDevice.exitCode(), 1);
            } else {
                RecordChild taken(runs[size_t(recorderRun[size_t(other)])].base + QStringLiteral(".Zip"), kBuffer, kSegment, nullptr);
                ASSERT_TRUE(taken.process().waitForFinished(60000));
                // Refused while the ring is held; after its owner's end, a start on it finds its
                // files and is refused too.
                EXPECT_EQ(taken.process().exitCode(), 1) << taken.read().toStdString();
                EXPECT_EQ(taken.lines("refused").size(), 1) << taken.read().toStdString();
                repairs << taken.lines("told");
                told << taken.lines("told");
            }
            ++failures;
        }
        if (removeAt >= 0)
            removeFolder(); // its moment came after the last failing start
        stop(slot);
        // A ring named as an archive of the stopped ring is refused, naming that ring.
        const QString stopped = runs[size_t(recorderRun[size_t(slot)])].base;
        if (QFileInfo::exists(stopped + QStringLiteral(".Zip"))) {
            RecordChild meeting(stopped + QStringLiteral(".003.Zip"), kBuffer, kSegment, nullptr, kArchives);
            ASSERT_TRUE(meeting.process().waitForFinished(60000));
            EXPECT_EQ(meeting.process().exitCode(), 1) << meeting.read().toStdString();
            const QStringList refused = meeting.lines("refused");
            ASSERT_EQ(refused.size(), 1) << meeting.read().toStdString();
            EXPECT_TRUE(refused[0].contains(QStringLiteral("记录 %1 的压缩文件").arg(QFileInfo(stopped).fileName())))
                << refused[0].toStdString();
            repairs << meeting.lines("told");
            told << meeting.lines("told");
            ++nameRefusals;
        }
        start(slot);
    }
    for (int slot = 0; slot < kSlots; ++slot)
        stop(slot);
    const QStringList lastRepair = recordingrecovery::RecoverFolder(dir.path());
    repairs << lastRepair;
    told << lastRepair;

    const QDir folder(dir.path());
    EXPECT_EQ(folder.entryList({QStringLiteral("*.journal*"), QStringLiteral("*.lock"), QStringLiteral("*.[0-9][0-9][0-9]"),
                                QStringLiteral("failed*"), QStringLiteral("*.003.Zip.*")},
                               QDir::Files),
              QStringList())
        << "every journal, lock and segment file is accounted for; failed starts leave nothing";
    for (const QString &archive : folder.entryList({QStringLiteral("*.Zip")}, QDir::Files))
        EXPECT_TRUE(unziptool::Test(dir.file(archive))) << archive.toStdString();
    const QString allTold = told.join(QLatin1Char('\n'));
    const QString allRepairs = repairs.join(QLatin1Char('\n'));
    int keptFiles = 0, archives = 0, accounted = 0;
    QSet<QString> owned;
    for (const KilledRun &run : runs) {
        SCOPED_TRACE(run.base.toStdString());
        // The ring's pieces: its entries in ring order, then its told kept files.
        QList<QByteArray> pieces;
        for (const recordring::RingArchive &archive : recordring::Order(recordring::RingOf(run.base))) {
            // An archive of a ring the folder's removal went through may have gone with it.
            EXPECT_TRUE(!archive.missing || run.removals + run.removalsAfter > 0) << archive.path.toStdString();
            if (archive.missing)
                continue;
            EXPECT_FALSE(owned.contains(archive.path)) << "no two rings share " << archive.path.toStdString();
            owned.insert(archive.path);
            ++archives;
            const QByteArray all = unziptool::All(archive.path);
            qint64 at = 0;
            for (const qint64 size : unziptool::Sizes(archive.path)) {
                pieces << all.mid(at, size);
                at += size;
            }
        }
        const QString name = QFileInfo(run.base).fileName();
        // Bytes in kept files the recording made, which it counted as kept; a repair keeps aside
        // the segment a killed recording left when it cannot tell its archive, bytes the
        // recording counted as written.
        qint64 keptFound = 0;
        for (const QString &kept : folder.entryList({name + QStringLiteral(".[0-9][0-9][0-9].kept*")}, QDir::Files, QDir::Name)) {
            EXPECT_TRUE(allTold.contains(dir.file(kept))) << kept.toStdString() << " is told";
            pieces << ReadAll(dir.file(kept));
            const QRegularExpression named(QRegularExpression::escape(dir.file(kept)) + QStringLiteral("(?![0-9])"));
            if (!allRepairs.contains(named))
                keptFound += pieces.back().size();
            ++keptFiles;
        }
        QByteArray bytes;
        for (const QByteArray &piece : pieces)
            bytes += piece;
        // A recording that handed over its whole stream writes nothing more, so it notices no
        // removal after that: one then takes every file of the ring, as after its end.
        const bool finished = run.handed + kChunk >= kMaxBytes;
        if (run.removalsAfter > 0 || (run.removals > 0 && (!run.noticed || (finished && pieces.isEmpty())))) {
            // A removal after its end took every file of the ring; a recording killed before it
            // came to notice a removal (it notices before it makes any file) made none since.
            EXPECT_TRUE(pieces.isEmpty()) << "every file of the ring went with the folder";
            ++accounted;
            continue;
        }
        if (run.removals == 0) {
            // The ring removed its oldest archives as it wrapped: what it holds begins where they ended.
            const qint64 from = StreamOffset(bytes, run.handed < 0 ? kMaxBytes : run.handed + kChunk);
            ASSERT_GE(from, 0) << "the ring's bytes are a run of the stream";
            EXPECT_TRUE(bytes == RecordStream(from, int(bytes.size()))) << "one run of the stream, each byte once";
            if (run.handed >= 0) {
                EXPECT_GE(from + bytes.size(), run.handed - kBuffer) << "every byte written to a segment file is there";
                EXPECT_LE(from + bytes.size(), run.handed + kChunk);
            }
            EXPECT_LE(from, run.dropped) << "bytes are missing at the start only as far as the ring dropped them";
            ++accounted;
            continue;
        }
        // The folder went during its recording, which told it: its pieces are stretches of its
        // stream, each byte once, in order; the kept ones may lie anywhere before the end.
        const qint64 limit = run.handed < 0 ? kMaxBytes : run.handed + kChunk;
        std::vector<Piece> stretches;
        qint64 next = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            if (pieces[i].isEmpty())
                continue;
            Piece piece{PieceOffset(pieces[i], next, limit), pieces[i].size()};
            if (piece.from < 0)
                piece.from = PieceOffset(pieces[i], 0, limit); // a kept file from before
            ASSERT_GE(piece.from, 0) << "piece " << i << " is a stretch of the stream";
            stretches.push_back(piece);
            next = std::max(next, piece.from + piece.size);
        }
        std::sort(stretches.begin(), stretches.end(), [](const Piece &a, const Piece &b) { return a.from < b.from; });
        // What went with the folders or was dropped as the ring wrapped: the bytes missing
        // between the pieces and before the first, and at the end up to what the recording had
        // written when it was killed (the write buffer aside).
        qint64 missing = 0;
        for (size_t i = 1; i < stretches.size(); ++i) {
            const qint64 end = stretches[i - 1].from + stretches[i - 1].size;
            ASSERT_GE(stretches[i].from, end) << "each byte once";
            missing += stretches[i].from - end;
        }
        missing += stretches.empty() ? 0 : stretches.front().from;
        const qint64 end = stretches.empty() ? 0 : stretches.back().from + stretches.back().size;
        if (run.handed >= 0)
            missing += std::max<qint64>(run.handed - kBuffer - end, 0);
        const qint64 counted = run.notStored + std::max<qint64>(run.kept - keptFound, 0) + run.dropped;
        std::string pieceList;
        for (const Piece &piece : stretches)
            pieceList += ' ' + std::to_string(piece.from) + '+' + std::to_string(piece.size);
        EXPECT_LE(missing, counted) << "every byte that went with the folder is counted as not stored ("
                                    << run.removals << " removals; pieces" << pieceList << "; handed " << run.handed
                                    << ", not stored " << run.notStored << ", kept " << run.kept << ", dropped "
                                    << run.dropped << ", found in its own kept files " << keptFound << ")";
        if (missing <= counted)
            ++accounted;
    }
    EXPECT_EQ(archives, folder.entryList({QStringLiteral("*.Zip")}, QDir::Files).size()) << "every archive is one ring's";
    EXPECT_EQ(accounted, int(runs.size())) << "every ring's bytes are accounted for";
    std::printf("seed %u: %d runs, %d killed at a point the seed chose, %d killed at random, %d failed starts, %d starts "
                "refused for an archive name, %d archives, %d kept files, %d folder removals, %d of %d rings fully "
                "accounted, %d texts told\n",
                seed, int(runs.size()), pointKills, randomKills, failures, nameRefusals, archives, keptFiles, removals,
                accounted, int(runs.size()), int(told.size()));
}
