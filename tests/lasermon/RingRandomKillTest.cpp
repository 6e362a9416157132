// Two recordings in one folder killed at random moments and started again (under new names, as
// the service does), while a third start fails again and again, for want of its device or
// because its ring is taken. Each start repairs what the killed ones left. At the end every
// archive passes unzip's test, no journal, lock or segment file is left, and each ring's entries
// followed by its told ".kept" file hold the stream from its start: every byte that reached a
// segment file is there exactly once. The seed is fixed (LASERMON_KILL_SEED overrides it).
#include "ArchiveJournal.h"
#include "RecordChildProcess.h"
#include "RecordNames.h"
#include "RecordStream.h"
#include "RecordingRecovery.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>

namespace {

constexpr int kArchives = 20;
constexpr int kBuffer = 16384;
constexpr int kSegment = 65536;
constexpr int kChunk = 10000;  // record-child's chunk
constexpr int kRounds = 16;
constexpr qint64 kMaxBytes = 60 << 20; // stays within the ring's first turn

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct KilledRun {
    QString base;
    qint64 handed = -1; // before the call the kill cut short
};

} // namespace

TEST(RingRandomKill, EveryByteThatReachedASegmentIsInOneEntryOrOneToldKeptFile)
{
    const unsigned seed = qEnvironmentVariableIsSet("LASERMON_KILL_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("LASERMON_KILL_SEED"))
                              : 20261216u;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TempDir dir;
    QStringList told;
    std::vector<KilledRun> runs;
    std::unique_ptr<RecordChild> recorders[2];
    int recorderRun[2] = {-1, -1};
    const auto start = [&](int slot) {
        runs.push_back({dir.file(QStringLiteral("r%1").arg(runs.size())), -1});
        recorderRun[slot] = int(runs.size()) - 1;
        recorders[slot] = std::make_unique<RecordChild>(runs.back().base + QStringLiteral(".Zip"), kBuffer, kSegment,
                                                    nullptr, kArchives, kMaxBytes);
        // Its ring is taken once it says it is ready (its repair of the folder done).
        EXPECT_TRUE(recorders[slot]->waitFor(QStringLiteral("ready 0\n"))) << recorders[slot]->read().toStdString();
    };
    const auto stop = [&](int slot) {
        recorders[slot]->kill();
        runs[size_t(recorderRun[slot])].handed = recorders[slot]->last("handed");
        told << recorders[slot]->lines("told");
        EXPECT_EQ(recorders[slot]->lines("refused"), QStringList()) << recorders[slot]->read().toStdString();
    };
    start(0);
    start(1);
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The third start fails while the two record, until the moment of the kill.
        const int delay = std::uniform_int_distribution<int>(30, 700)(random);
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < delay) {
            if (failures % 2 == 0) {
                QProcess noDevice;
                noDevice.start(QStringLiteral(LASERRECORD), {dir.file(QStringLiteral("no-such-device")),
                                                            dir.file(QStringLiteral("failed%1").arg(failures))});
                ASSERT_TRUE(noDevice.waitForFinished(60000));
                EXPECT_EQ(noDevice.exitCode(), 1);
            } else {
                const int other = int(random() % 2);
                RecordChild taken(runs[size_t(recorderRun[other])].base + QStringLiteral(".Zip"), kBuffer, kSegment, nullptr);
                ASSERT_TRUE(taken.process().waitForFinished(60000));
                // Refused while the ring is held; after its owner's end (a kill the child's
                // own start may have met), a start on it finds its files and is refused too.
                EXPECT_EQ(taken.process().exitCode(), 1) << taken.read().toStdString();
                EXPECT_EQ(taken.lines("refused").size(), 1) << taken.read().toStdString();
                told << taken.lines("told");
            }
            ++failures;
        }
        const int slot = int(random() % 2);
        stop(slot);
        start(slot);
    }
    stop(0);
    stop(1);
    told << recordingrecovery::RecoverFolder(dir.path());

    const QDir folder(dir.path());
    EXPECT_EQ(folder.entryList({QStringLiteral("*.journal*"), QStringLiteral("*.lock"), QStringLiteral("*.[0-9][0-9][0-9]"),
                                QStringLiteral("failed*")},
                               QDir::Files),
              QStringList())
        << "every journal, lock and segment file is accounted for; failed starts leave nothing";
    for (const QString &archive : folder.entryList({QStringLiteral("*.Zip")}, QDir::Files))
        EXPECT_TRUE(unziptool::Test(dir.file(archive))) << archive.toStdString();
    const QString allTold = told.join(QLatin1Char('\n'));
    int keptFiles = 0;
    for (const KilledRun &run : runs) {
        SCOPED_TRACE(run.base.toStdString());
        QByteArray bytes;
        for (int j = 0; j < kArchives && QFileInfo::exists(recordnames::ArchivePath(run.base, j)); ++j)
            bytes += unziptool::All(recordnames::ArchivePath(run.base, j));
        const QString name = QFileInfo(run.base).fileName();
        for (const QString &kept : folder.entryList({name + QStringLiteral(".[0-9][0-9][0-9].kept*")}, QDir::Files)) {
            EXPECT_TRUE(allTold.contains(dir.file(kept))) << kept.toStdString() << " is told";
            bytes += ReadAll(dir.file(kept));
            ++keptFiles;
        }
        EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "the stream from its start, each byte once";
        if (run.handed >= 0) {
            EXPECT_GE(bytes.size(), run.handed - kBuffer) << "every byte written to a segment file is there";
            EXPECT_LE(bytes.size(), run.handed + kChunk);
        }
    }
    std::printf("%d runs killed, %d failed starts, %d kept files, %d texts told\n", int(runs.size()), failures,
                keptFiles, int(told.size()));
}
