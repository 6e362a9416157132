// Three recordings in one folder, with rings that wrap, killed and started again (under new
// names, as the service does), while starts fail again and again: for want of their device,
// because their ring is taken, or because their name is an archive name of a stopped ring
// ("<ring>.003", refused naming that ring). Each start repairs what the killed ones left. The
// seed chooses everything that can be replayed: the kill point and the count at which most
// recordings kill themselves (a failing seed fails again), the delays, and which slot is
// stopped. The rest are killed with kill -9 after a delay, which cannot be replayed; each such
// kill prints when it landed (the time, the bytes handed to the writer, the segments finished
// and the add in progress), so a failure can be read. At the end every archive passes unzip's
// test, no journal, lock or segment file is left, no two rings share a file, and each ring's
// archives in ring order followed by its told ".kept" files hold one run of its stream: every
// byte that reached a segment file since the ring's oldest archive is there exactly once.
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
#include <QSet>
#include <gtest/gtest.h>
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
    qint64 handed = -1; // before the call the kill cut short
};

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
    std::vector<KilledRun> runs;
    std::array<std::unique_ptr<RecordChild>, kSlots> recorders;
    std::array<int, kSlots> recorderRun{};
    std::array<QByteArray, kSlots> killAt;
    std::array<QElapsedTimer, kSlots> since;
    std::array<bool, kSlots> ready{}; // the slot's recording took its ring (not killed in its start's repair)
    int pointKills = 0, randomKills = 0, failures = 0, nameRefusals = 0;
    const auto start = [&](int slot) {
        // Names that meet in their beginnings: "r3" and "r3x".
        const int n = int(runs.size());
        runs.push_back({dir.file(n % 2 ? QStringLiteral("r%1x").arg(n - 1) : QStringLiteral("r%1").arg(n)), -1});
        recorderRun[size_t(slot)] = n;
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
        runs[size_t(recorderRun[size_t(slot)])].handed = child.last("handed");
        told << child.lines("told");
        EXPECT_EQ(child.lines("refused"), QStringList()) << child.read().toStdString();
    };
    for (int slot = 0; slot < kSlots; ++slot)
        start(slot);
    for (int round = 0; round < rounds; ++round) {
        const int slot = int(random() % kSlots);
        // Other starts fail while the recordings go on, until the moment of the kill.
        const int delay = std::uniform_int_distribution<int>(30, 700)(random);
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < delay) {
            const int other = int(random() % kSlots);
            // A ring whose recording was killed in its start's repair has no file to be refused for.
            if (failures % 2 == 0 || !ready[size_t(other)]) {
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
                told << taken.lines("told");
            }
            ++failures;
        }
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
            told << meeting.lines("told");
            ++nameRefusals;
        }
        start(slot);
    }
    for (int slot = 0; slot < kSlots; ++slot)
        stop(slot);
    told << recordingrecovery::RecoverFolder(dir.path());

    const QDir folder(dir.path());
    EXPECT_EQ(folder.entryList({QStringLiteral("*.journal*"), QStringLiteral("*.lock"), QStringLiteral("*.[0-9][0-9][0-9]"),
                                QStringLiteral("failed*"), QStringLiteral("*.003.Zip.*")},
                               QDir::Files),
              QStringList())
        << "every journal, lock and segment file is accounted for; failed starts leave nothing";
    for (const QString &archive : folder.entryList({QStringLiteral("*.Zip")}, QDir::Files))
        EXPECT_TRUE(unziptool::Test(dir.file(archive))) << archive.toStdString();
    const QString allTold = told.join(QLatin1Char('\n'));
    int keptFiles = 0, archives = 0;
    QSet<QString> owned;
    for (const KilledRun &run : runs) {
        SCOPED_TRACE(run.base.toStdString());
        QByteArray bytes;
        for (const recordring::RingArchive &archive : recordring::Order(run.base)) {
            EXPECT_FALSE(archive.missing) << archive.path.toStdString();
            EXPECT_FALSE(owned.contains(archive.path)) << "no two rings share " << archive.path.toStdString();
            owned.insert(archive.path);
            ++archives;
            if (!archive.missing)
                bytes += unziptool::All(archive.path);
        }
        const QString name = QFileInfo(run.base).fileName();
        for (const QString &kept : folder.entryList({name + QStringLiteral(".[0-9][0-9][0-9].kept*")}, QDir::Files, QDir::Name)) {
            EXPECT_TRUE(allTold.contains(dir.file(kept))) << kept.toStdString() << " is told";
            bytes += ReadAll(dir.file(kept));
            ++keptFiles;
        }
        // The ring removed its oldest archives as it wrapped: what it holds begins where they ended.
        const qint64 from = StreamOffset(bytes, run.handed < 0 ? kMaxBytes : run.handed + kChunk);
        ASSERT_GE(from, 0) << "the ring's bytes are a run of the stream";
        EXPECT_TRUE(bytes == RecordStream(from, int(bytes.size()))) << "one run of the stream, each byte once";
        if (run.handed >= 0) {
            EXPECT_GE(from + bytes.size(), run.handed - kBuffer) << "every byte written to a segment file is there";
            EXPECT_LE(from + bytes.size(), run.handed + kChunk);
        }
    }
    EXPECT_EQ(archives, folder.entryList({QStringLiteral("*.Zip")}, QDir::Files).size()) << "every archive is one ring's";
    std::printf("seed %u: %d runs, %d killed at a point the seed chose, %d killed at random, %d failed starts, %d starts "
                "refused for an archive name, %d archives, %d kept files, %d texts told\n",
                seed, int(runs.size()), pointKills, randomKills, failures, nameRefusals, archives, keptFiles,
                int(told.size()));
}
