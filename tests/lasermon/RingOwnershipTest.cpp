// One ring, one owner: two recordings whose names meet (the same base, or one base being
// another's "<base>.NNN") cannot both write; a roll-over into an archive another recording holds
// stops the ring and touches nothing; a start beside a live recording never repairs its files;
// and the repair of what a killed recording left trusts a journal only when it proves what it
// describes (whole, and written for the archive that is there), never cuts a whole entry back
// to a segment file that lost data, and works in a copied or moved folder.
#include "ArchiveJournal.h"
#include "KillPoint.h"
#include "LogFile.h"
#include "RecordChildProcess.h"
#include "RecordNames.h"
#include "RecordStream.h"
#include "RecordingRecovery.h"
#include "RecordingStart.h"
#include "RingLock.h"
#include "TempDir.h"
#include "UnzipTool.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kArchives = 20;
constexpr int kWaitMs = 60000;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file under folder with its bytes' checksum, so a test sees any file made, changed or removed.
QStringList Contents(const QString &folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        state << QStringLiteral("%1 %2").arg(path).arg(qChecksum(ReadAll(path)));
    }
    state.sort();
    return state;
}

QString Pid(qint64 pid)
{
    return QString::number(pid);
}

bool Feed(TLogFile &writer, int64_t &offered, int bytes)
{
    const QByteArray chunk = RecordStream(offered, bytes);
    offered += bytes;
    return writer.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), bytes);
}

// The bytes of the ring's entries in ring order (no wrap in these tests), each archive tested by unzip.
QByteArray RingBytes(const QString &base, int *entries = nullptr)
{
    QByteArray bytes;
    int count = 0;
    for (int j = 0; j < kArchives && QFileInfo::exists(recordnames::ArchivePath(base, j)); ++j) {
        const QString archive = recordnames::ArchivePath(base, j);
        EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();
        bytes += unziptool::All(archive);
        count += int(unziptool::List(archive).size());
    }
    if (entries)
        *entries = count;
    return bytes;
}

} // namespace

// A second start whose ring meets a live one is refused, naming the lock file and the process
// that holds it, and changes no file; the live ring has received bytes but written no file yet
// (the case where a check for existing files sees nothing).
TEST(RingOwner, ASecondStartWhoseNamesMeetALiveRingIsRefused)
{
    struct Case {
        const char *name;
        const char *live;
        const char *second;
        const char *held; // the lock file named, or nullptr when the second may start
    } cases[] = {
        {"the same base", "road.Zip", "road.Zip", "road.Zip.lock"},
        {"the same base, typed with another extension", "road.Zip", "road.dat", "road.Zip.lock"},
        {"a base whose first archive is the live ring's archive 3", "road.Zip", "road.003.Zip", "road.Zip.lock"},
        {"a ring one of whose archives is the live ring's first", "road.003.Zip", "road.Zip", "road.003.Zip.lock"},
        {"a numbered base beyond the live ring's archives", "road.Zip", "road.050.Zip", nullptr},
        {"another base", "road.Zip", "lane.Zip", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        recordingstart::Check live = recordingstart::Prepare(dir.file(QString::fromLatin1(c.live)), kArchives);
        ASSERT_TRUE(live.ring) << live.refusal.toStdString();
        TLogFile writer(dir.file(QString::fromLatin1(c.live)), 131072, 1 << 20, kArchives, std::move(live.ring));
        int64_t offered = 0;
        ASSERT_TRUE(Feed(writer, offered, 10000)); // buffered: no file of the ring yet
        const QStringList before = Contents(dir.path());

        recordingstart::Check second = recordingstart::Prepare(dir.file(QString::fromLatin1(c.second)), kArchives);
        if (!c.held) {
            EXPECT_TRUE(second.ring) << second.refusal.toStdString();
            continue;
        }
        EXPECT_FALSE(second.ring);
        EXPECT_TRUE(second.refusal.contains(dir.file(QString::fromLatin1(c.held)))) << second.refusal.toStdString();
        EXPECT_TRUE(second.refusal.contains(Pid(QCoreApplication::applicationPid()))) << second.refusal.toStdString();
        EXPECT_EQ(Contents(dir.path()), before) << "a refused start changes no file";
        EXPECT_TRUE(Feed(writer, offered, 10000)) << "the live ring goes on";
    }
}

// Two recording processes on one base started at the same moment: one records, the other is
// refused naming the first's process; the ring holds one stream, whole.
TEST(RingOwner, TwoRecordersStartedTogetherOnOneBase)
{
    TempDir dir;
    const QString base = dir.file(QStringLiteral("same"));
    RecordChild one(base + QStringLiteral(".Zip"), 16384, 65536, nullptr, kArchives, 4 << 20);
    RecordChild two(base + QStringLiteral(".Zip"), 16384, 65536, nullptr, kArchives, 4 << 20);
    ASSERT_TRUE(one.process().waitForStarted(kWaitMs) && two.process().waitForStarted(kWaitMs));
    // The refused one ends; the other records its 4 MiB and waits.
    RecordChild *refused = nullptr;
    RecordChild *recording = nullptr;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!refused) {
        ASSERT_LT(elapsed.elapsed(), kWaitMs) << "neither start was refused";
        if (one.process().waitForFinished(25))
            refused = &one, recording = &two;
        else if (two.process().waitForFinished(25))
            refused = &two, recording = &one;
    }
    ASSERT_EQ(refused->lines("refused").size(), 1) << refused->read().toStdString();
    EXPECT_TRUE(refused->lines("refused")[0].contains(Pid(recording->process().processId())))
        << refused->read().toStdString();
    ASSERT_TRUE(recording->waitFor(QStringLiteral("handed %1\n").arg((4 << 20) - 10000 - (4 << 20) % 10000)));
    recording->kill();
    EXPECT_TRUE(recordingrecovery::RecoverFolder(dir.path()).size() <= 1);
    int entries = 0;
    const QByteArray bytes = RingBytes(base, &entries);
    EXPECT_GE(entries, 40) << "the recording went on through many segments";
    EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "one stream, from its start";
    EXPECT_EQ(unziptool::List(recordnames::ArchivePath(base, 0)).count(QStringLiteral("same.000")), 1);
}

// The ring reaches an archive that another recording holds: it stops there with one notice,
// the other's archive is neither deleted nor written, and everything before is stored.
TEST(RingOwner, ARollOverIntoAnArchiveAnotherRecordingHoldsStopsTheRing)
{
    TempDir dir;
    const QString base = dir.file(QStringLiteral("road"));
    const QString theirs = recordnames::ArchivePath(base, 1);
    recordingstart::Check start = recordingstart::Prepare(base, kArchives);
    ASSERT_TRUE(start.ring) << start.refusal.toStdString();
    // Held after the start, as by a recording whose first archive it is, started by a program
    // that does not look for the ring it meets.
    const QByteArray theirBytes = "PK\5\6 their archive, whatever it holds";
    QByteArray holder;
    const auto held = FileLock::Take(RingLock::LockPathOf(theirs), "4242 20\n", &holder);
    ASSERT_TRUE(held);
    WriteAll(theirs, theirBytes);
    QStringList notices;
    TLogFile writer(base, 1024, 1024, kArchives, std::move(start.ring));
    writer.SetNoticeSink([&](const QString &text) { notices << text; });
    int64_t offered = 0;
    bool taking = true;
    for (int i = 0; i < 400 && taking; ++i)
        taking = Feed(writer, offered, 600);
    EXPECT_FALSE(taking) << "the ring stopped";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(theirs) && notices[0].contains(QStringLiteral("4242"))) << notices[0].toStdString();
    EXPECT_FALSE(Feed(writer, offered, 600));
    writer.Close();
    EXPECT_EQ(ReadAll(theirs), theirBytes) << "the other recording's archive is untouched";
    int entries = 0;
    const QByteArray bytes = unziptool::All(recordnames::ArchivePath(base, 0));
    EXPECT_TRUE(unziptool::Test(recordnames::ArchivePath(base, 0)));
    entries = int(unziptool::List(recordnames::ArchivePath(base, 0)).size());
    EXPECT_EQ(entries, recordnames::kSegmentsPerArchive);
    EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size())));
    EXPECT_GE(offered - bytes.size(), 0);
    EXPECT_LE(offered - bytes.size(), 2 * 600) << "only the bytes after the stop are not stored";
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("road.[0-9][0-9][0-9]*")}, QDir::Files),
              (QStringList{QStringLiteral("road.001.Zip"), QStringLiteral("road.001.Zip.lock")}));
}

namespace {

// Feeds writer until it stops taking bytes or limit bytes were offered; whether it stopped.
bool FeedUntilStopped(TLogFile &writer, int64_t &offered, int64_t limit)
{
    while (offered < limit) {
        if (!Feed(writer, offered, 600))
            return true;
    }
    return false;
}

QStringList KeptIn(const TempDir &dir)
{
    return QDir(dir.path()).entryList({QStringLiteral("*.kept*")}, QDir::Files);
}

} // namespace

// The one rule: a recording never writes, replaces or deletes a file at one of its names that
// does not carry its ring's identity. Meeting one, it stops there with one message naming it;
// what it stored before stays, the segment it was finishing is kept beside the ring and told,
// and the file is left exactly as it is.
TEST(RingIdentity, AFileAtARingNameThatIsNotTheRingsStopsTheRingAndIsLeftAlone)
{
    struct Case {
        const char *name;
        const char *at;    // the name the file takes
        bool replaces;     // the file replaces the ring's archive there (else it appears at the next one)
        bool anotherRing;  // the file is another ring's archive of the same name (else a file of the user's)
    } cases[] = {
        {"a file of the user's at the next archive's name", "road.001.Zip", false, false},
        {"the current archive replaced by a ZIP archive of the user's", "road.Zip", true, false},
        {"the current archive replaced by another ring's archive of the same name", "road.Zip", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("other"))));
        const QString base = dir.file(QStringLiteral("road"));
        const QString at = dir.file(QString::fromLatin1(c.at));
        QByteArray foreign = "precious user notes";
        if (c.anotherRing) {
            TLogFile other(dir.file(QStringLiteral("other/road")), 1024, 1024, kArchives);
            int64_t theirs = 1 << 30;
            for (int i = 0; i < 10; ++i)
                Feed(other, theirs, 600);
            other.Close();
            foreign = ReadAll(dir.file(QStringLiteral("other/road.Zip")));
        } else if (c.replaces) {
            WriteAll(dir.file(QStringLiteral("other/notes.txt")), foreign);
            ASSERT_TRUE(ziparchive::AddFile(dir.file(QStringLiteral("other/notes.Zip")), dir.file(QStringLiteral("other/notes.txt")),
                                            QStringLiteral("notes.txt")));
            foreign = ReadAll(dir.file(QStringLiteral("other/notes.Zip")));
        }
        ASSERT_FALSE(foreign.isEmpty());

        QStringList notices;
        TLogFile writer(base, 1024, 1024, kArchives);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });
        int64_t offered = 0;
        if (c.replaces) {
            ASSERT_FALSE(FeedUntilStopped(writer, offered, 20 * 600));
            ASSERT_GE(unziptool::List(base + QStringLiteral(".Zip")).size(), 3);
        }
        WriteAll(at, foreign); // after the start, as a person or another program may
        ASSERT_TRUE(FeedUntilStopped(writer, offered, 400 * 600)) << "the ring stopped";
        const QStringList stops = notices.filter(QStringLiteral("不是本记录的文件"));
        ASSERT_EQ(stops.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(stops[0].contains(at)) << stops[0].toStdString();
        EXPECT_FALSE(Feed(writer, offered, 600));
        writer.Close();
        EXPECT_EQ(ReadAll(at), foreign) << "the file is left as it is";

        const QByteArray bytes = c.replaces ? QByteArray() : unziptool::All(base + QStringLiteral(".Zip"));
        if (!c.replaces) {
            EXPECT_TRUE(unziptool::Test(base + QStringLiteral(".Zip")));
            EXPECT_EQ(unziptool::List(base + QStringLiteral(".Zip")).size(), recordnames::kSegmentsPerArchive);
        }
        const QStringList kept = KeptIn(dir);
        ASSERT_EQ(kept.size(), c.replaces ? 1 : 0) << kept.join(' ').toStdString();
        for (const QString &file : kept) {
            EXPECT_TRUE(stops[0].contains(dir.file(file))) << "the kept segment is told with the stop";
            const QByteArray keptBytes = ReadAll(dir.file(file));
            EXPECT_TRUE(RecordStream(0, int(offered)).contains(keptBytes));
            EXPECT_EQ(writer.KeptBytes(), keptBytes.size());
            EXPECT_EQ(writer.KeptFiles(), 1);
        }
        EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size())));
        EXPECT_EQ(writer.StoredBytes(), bytes.size()) << "bytes in a replaced archive are not stored";
        EXPECT_EQ(writer.StoredBytes() + writer.NotStoredBytes() + writer.KeptBytes(), offered);
    }
}

// The recording's folder removed and made again. The recording notices that its lock file and
// its archive went away, tells it once and counts the bytes recorded in it as not stored; it
// takes its lock again before it writes anything more and goes on. When a second recording
// took the ring meanwhile, the first stops there with one message naming it, and the archive
// holds the second's segments only.
TEST(RingIdentity, AFolderRemovedAndMadeAgainIsNoticedAndNeverSharedWithASecondRecording)
{
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "a second recording takes the ring" : "alone");
        TempDir dir;
        const QString folder = dir.file(QStringLiteral("rec"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString base = folder + QStringLiteral("/dup");
        QStringList notices;
        TLogFile first(base, 1024, 1024, kArchives);
        first.SetNoticeSink([&](const QString &text) { notices << text; });
        int64_t offered = 0;
        ASSERT_FALSE(FeedUntilStopped(first, offered, 20 * 600));
        const qint64 before = unziptool::All(base + QStringLiteral(".Zip")).size();
        ASSERT_GT(before, 0);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));

        std::unique_ptr<TLogFile> other;
        int64_t theirs = 1 << 30;
        if (second) {
            recordingstart::Check start = recordingstart::Prepare(base, kArchives);
            ASSERT_TRUE(start.ring) << start.refusal.toStdString();
            other = std::make_unique<TLogFile>(base, 1024, 1024, kArchives, std::move(start.ring));
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(Feed(*other, theirs, 600));
        }
        const int64_t resumedAt = offered;
        const bool stopped = FeedUntilStopped(first, offered, resumedAt + 20 * 600);
        EXPECT_EQ(stopped, second);
        if (other) {
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(Feed(*other, theirs, 600));
            other->Close();
        }
        const QStringList gone = notices.filter(QStringLiteral("已被删除或替换"));
        ASSERT_EQ(gone.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(gone[0].contains(base + QStringLiteral(".Zip"))) << gone[0].toStdString();
        first.Close();
        const QByteArray archived = unziptool::All(base + QStringLiteral(".Zip"));
        EXPECT_TRUE(unziptool::Test(base + QStringLiteral(".Zip")));
        const QStringList entries = unziptool::List(base + QStringLiteral(".Zip"));
        EXPECT_EQ(entries.size(), QSet<QString>(entries.begin(), entries.end()).size()) << "no entry name twice";
        EXPECT_GE(first.NotStoredBytes(), before) << "what went with the folder is not stored";
        if (second) {
            const QStringList stops = notices.filter(QStringLiteral("正由另一个记录使用"));
            ASSERT_EQ(stops.size(), 1) << notices.join('\n').toStdString();
            EXPECT_TRUE(stops[0].contains(base + QStringLiteral(".Zip.lock"))) << stops[0].toStdString();
            EXPECT_TRUE(archived == RecordStream(1 << 30, int(theirs - (1 << 30)))) << "the second's segments only";
            EXPECT_EQ(first.StoredBytes(), 0);
        } else {
            EXPECT_TRUE(archived == RecordStream(offered - archived.size(), int(archived.size())))
                << "the recording goes on in the folder made again";
            EXPECT_EQ(first.StoredBytes(), archived.size());
            EXPECT_GT(archived.size(), 10 * 600);
        }
    }
}

// The folder removed and made again in the middle of an add, with another ring's archive put at
// the archive's name in the new folder: the add writes only into the archive it opened, so the
// file there is never written into, now or by a later add; what went with the old folder (the
// archive and the segment being added) is counted as not stored, and the recording stops at the
// name that is not its own.
TEST(RingIdentity, AFolderRemovedAndMadeAgainDuringAnAddIsNeverWrittenInto)
{
    struct Case {
        const char *name;
        const char *point; // where in the add the folder is made again
        int add;           // in the n-th add
    } cases[] = {
        {"before the archive is touched", killpoint::JournalWritten, 3},
        {"while the entry is written", killpoint::Compressing, 3},
        {"before the first add creates the archive", killpoint::JournalWritten, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString folder = dir.file(QStringLiteral("rec"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("other"))));
        {
            TLogFile other(dir.file(QStringLiteral("other/road")), 1024, 1024, kArchives);
            int64_t theirs = 1 << 30;
            for (int i = 0; i < 10; ++i)
                Feed(other, theirs, 600);
        }
        const QByteArray foreign = ReadAll(dir.file(QStringLiteral("other/road.Zip")));
        ASSERT_FALSE(foreign.isEmpty());
        const QString base = folder + QStringLiteral("/road");
        const QString archive = base + QStringLiteral(".Zip");

        QStringList notices;
        TLogFile writer(base, 1024, 1024, kArchives);
        writer.SetNoticeSink([&](const QString &text) { notices << text; });
        int reached = 0;
        bool remade = false;
        killpoint::SetHook([&](const char *point) {
            if (remade || std::strcmp(point, c.point) != 0 || ++reached < c.add)
                return;
            remade = true;
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(folder));
            WriteAll(archive, foreign);
        });
        int64_t offered = 0;
        const bool stopped = FeedUntilStopped(writer, offered, 40 * 600);
        killpoint::SetHook({});
        ASSERT_TRUE(remade);
        EXPECT_TRUE(stopped) << notices.join('\n').toStdString();
        writer.Close();

        EXPECT_EQ(ReadAll(archive), foreign) << "the file at the archive's name is never written into";
        QStringList made = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        made.removeAll(QStringLiteral("road.Zip.lock")); // the ring's lock, taken again
        EXPECT_EQ(made, QStringList{QStringLiteral("road.Zip")}) << "nothing else is made in the new folder";
        const QStringList stops = notices.filter(QStringLiteral("不是本记录的文件"));
        EXPECT_EQ(stops.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(stops.join(' ').contains(archive)) << stops.join(' ').toStdString();
        EXPECT_EQ(writer.StoredBytes(), 0) << "nothing of the ring is left on the disk";
        EXPECT_EQ(writer.KeptBytes(), 0);
        EXPECT_EQ(writer.NotStoredBytes(), offered) << "every byte went with the old folder or came after the stop";
    }
}

// The folder removed and made again after the last add of an archive and before the ring rolls
// over into the archive it wrote a turn earlier, which went with the folder too: that archive's
// bytes are counted as not stored (not forgotten as if the ring had dropped them), and the counts
// stay true to what is on the disk.
TEST(RingIdentity, AFolderRemovedJustBeforeARollOverCountsEveryArchiveItTook)
{
    constexpr int kTurn = 2; // archives in the ring
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString base = folder + QStringLiteral("/road");
    QStringList notices;
    TLogFile writer(base, 1024, 1024, kTurn);
    writer.SetNoticeSink([&](const QString &text) { notices << text; });
    int adds = 0;
    int64_t offered = 0;
    int64_t offeredAtRemoval = -1;
    killpoint::SetHook([&](const char *point) {
        if (std::strcmp(point, killpoint::JournalRemoved) != 0 || ++adds != kTurn * recordnames::kSegmentsPerArchive)
            return;
        offeredAtRemoval = offered;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));
    });
    while (offeredAtRemoval < 0 && offered < 2 * kTurn * recordnames::kSegmentsPerArchive * 1200)
        ASSERT_TRUE(Feed(writer, offered, 600));
    killpoint::SetHook({});
    ASSERT_GE(offeredAtRemoval, 0) << "the ring came to its roll-over";
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Feed(writer, offered, 600));
    writer.Close();

    const QByteArray onDisk = RingBytes(base);
    EXPECT_TRUE(onDisk == RecordStream(offered - onDisk.size(), int(onDisk.size())))
        << "the recording goes on in the folder made again";
    EXPECT_EQ(writer.StoredBytes() - writer.DroppedBytes(), onDisk.size()) << "stored is what the ring holds";
    EXPECT_EQ(writer.StoredBytes() + writer.NotStoredBytes() + writer.KeptBytes(), offered) << "every byte counted once";
    EXPECT_GE(writer.NotStoredBytes(), offeredAtRemoval - 1024 - 600) << "both archives of the turn went with the folder";
    EXPECT_EQ(notices.filter(QStringLiteral("已被删除或替换")).size(), 1) << notices.join('\n').toStdString();
}

// Starts that fail (no device) and starts that succeed under other names, again and again beside
// a recording that adds a segment every few milliseconds: none repairs, moves or deletes a file
// of the live ring, whose archives afterwards hold its stream whole.
TEST(RingOwner, StartsBesideALiveRecordingNeverTouchItsFiles)
{
    TempDir dir;
    const QString base = dir.file(QStringLiteral("live"));
    RecordChild live(base + QStringLiteral(".Zip"), 16384, 65536, nullptr);
    ASSERT_TRUE(live.waitFor(QStringLiteral("finished 3\n"))) << live.read().toStdString();
    for (int i = 0; i < 20; ++i) {
        QProcess failing;
        failing.start(QStringLiteral(LASERRECORD),
                      {dir.file(QStringLiteral("no-such-device")), dir.file(QStringLiteral("other%1").arg(i))});
        ASSERT_TRUE(failing.waitForFinished(kWaitMs));
        EXPECT_EQ(failing.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(failing.readAllStandardError());
        EXPECT_FALSE(said.contains(QStringLiteral("live"))) << said.toStdString();

        recordingstart::Check window = recordingstart::Prepare(dir.file(QStringLiteral("window%1.Zip").arg(i)), kArchives);
        ASSERT_TRUE(window.ring) << window.refusal.toStdString();
        EXPECT_EQ(window.repaired, QStringList()) << "nothing of the live recording is repaired";
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("other*"), QStringLiteral("window*")}, QDir::Files), QStringList())
        << "the starts leave no file";
    live.kill();
    const qint64 handed = live.last("handed");
    const QStringList told = recordingrecovery::RecoverFolder(dir.path());
    EXPECT_LE(told.size(), 1) << told.join('\n').toStdString();
    QByteArray bytes = RingBytes(base);
    for (const QString &kept : QDir(dir.path()).entryList({QStringLiteral("*.kept*")}, QDir::Files))
        bytes += ReadAll(dir.file(kept));
    EXPECT_TRUE(bytes == RecordStream(0, int(bytes.size()))) << "the live ring's stream is whole";
    EXPECT_GE(bytes.size(), handed - 16384);
}

namespace {

// A folder with a recording killed in the middle of adding its third segment.
QString KilledInAnAdd(const TempDir &dir, const QString &folder, const char *killAt = "compressing:3")
{
    const QString path = dir.file(folder);
    EXPECT_TRUE(QDir().mkpath(path));
    RecordChild child(path + QStringLiteral("/rec.Zip"), 16384, 65536, killAt);
    EXPECT_TRUE(child.killedItself());
    EXPECT_TRUE(QFileInfo::exists(ArchiveJournal::PathFor(path + QStringLiteral("/rec.Zip"))));
    return path;
}

QStringList Entries(const QString &folder)
{
    return unziptool::List(folder + QStringLiteral("/rec.Zip"));
}

} // namespace

// The journal names its segment relative to its folder: a copy of the folder is repaired from
// its own files, the original is not touched by that, and a moved folder is repaired in place.
TEST(RingRepair, ACopiedOrMovedFolderIsRepairedFromItsOwnFiles)
{
    const QStringList whole = {"rec.000", "rec.001", "rec.002"};
    {
        SCOPED_TRACE("copied");
        TempDir dir;
        const QString original = KilledInAnAdd(dir, QStringLiteral("a"));
        const QString copy = dir.file(QStringLiteral("b"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}), 0);
        const QStringList before = Contents(original);
        EXPECT_EQ(recordingrecovery::RecoverFolder(copy).size(), 1);
        EXPECT_EQ(Entries(copy), whole);
        EXPECT_TRUE(unziptool::Test(copy + QStringLiteral("/rec.Zip")));
        EXPECT_EQ(Contents(original), before) << "the copy's repair leaves the original alone";
        EXPECT_EQ(recordingrecovery::RecoverFolder(original).size(), 1);
        EXPECT_EQ(Entries(original), whole);
        EXPECT_EQ(Entries(copy), whole);
        EXPECT_EQ(QDir(copy).entryList(QDir::Files), QStringList{QStringLiteral("rec.Zip")});
        EXPECT_EQ(QDir(original).entryList(QDir::Files), QStringList{QStringLiteral("rec.Zip")});
    }
    {
        SCOPED_TRACE("moved");
        TempDir dir;
        const QString original = KilledInAnAdd(dir, QStringLiteral("a"));
        const QString moved = dir.file(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().rename(original, moved));
        EXPECT_EQ(recordingrecovery::RecoverFolder(moved).size(), 1);
        EXPECT_EQ(Entries(moved), whole);
        EXPECT_TRUE(unziptool::Test(moved + QStringLiteral("/rec.Zip")));
        EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList{QStringLiteral("rec.Zip")}) << "no loose segment";
    }
}

// A journal that does not prove what it describes, or an archive that is not the one it was
// written for: the journal, the archive and the segment stay exactly as they are, and the user
// is told what is wrong and what to do.
TEST(RingRepair, AJournalThatProvesNothingLeavesEverythingAsItIs)
{
    struct Case {
        const char *name;
        const char *killAt;
        std::function<void(const QString &folder)> spoil;
        const char *says;
    } cases[] = {
        {"journal truncated", "compressing:3",
         [](const QString &f) { QFile(f + "/rec.Zip.journal").resize(QFileInfo(f + "/rec.Zip.journal").size() / 2); },
         "已损坏"},
        {"journal with one bit flipped", "compressing:3",
         [](const QString &f) {
             QByteArray bytes = ReadAll(f + "/rec.Zip.journal");
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
             WriteAll(f + "/rec.Zip.journal", bytes);
         },
         "已损坏"},
        {"journal empty", "compressing:3", [](const QString &f) { WriteAll(f + "/rec.Zip.journal", QByteArray()); },
         "不是记录程序的日志文件"},
        {"a foreign file under the journal's name", "compressing:3",
         [](const QString &f) { WriteAll(f + "/rec.Zip.journal", "PK\3\4 somebody else's file"); },
         "不是记录程序的日志文件"},
        {"archive replaced by the user's own while an append was cut short", "compressing:3",
         [](const QString &f) {
             ASSERT_TRUE(ziparchive::AddFile(f + "/user.Zip", f + "/../user.txt", "user.txt"));
             QFile::remove(f + "/rec.Zip");
             QFile::rename(f + "/user.Zip", f + "/rec.Zip");
         },
         "替换"},
        {"archive replaced by the user's own while the add was making it", "compressing:1",
         [](const QString &f) {
             ASSERT_TRUE(ziparchive::AddFile(f + "/user.Zip", f + "/../user.txt", "user.txt"));
             QFile::remove(f + "/rec.Zip");
             QFile::rename(f + "/user.Zip", f + "/rec.Zip");
         },
         "替换"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(QStringLiteral("user.txt"), "the user's own notes");
        const QString folder = KilledInAnAdd(dir, QStringLiteral("f"), c.killAt);
        c.spoil(folder);
        // The user's files: everything but the killed recording's lock file, which the repair lets go.
        const auto userFiles = [&] { return Contents(folder).filter(QRegularExpression(QStringLiteral("^(?!.*\\.lock )"))); };
        const QStringList before = userFiles();
        ASSERT_TRUE(before.join('\n').contains(QStringLiteral("/rec.00"))) << "the segment of the add is there";
        const QStringList told = recordingrecovery::RecoverFolder(folder);
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains(folder + QStringLiteral("/rec.Zip.journal"))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromUtf8(c.says))) << told[0].toStdString();
        EXPECT_EQ(userFiles(), before) << "nothing changed, nothing moved, nothing deleted";
    }
}

// An add cut short wherever its bytes stopped (a buffer flush ends anywhere, also inside the
// new entry's local header lying over the start of the old directory) is undone and its segment
// added again: the archive is judged only by the bytes before the old directory. Before the
// repair, laserexport says in English what the next start will do.
TEST(RingRepair, AnAddCutShortAnywhereIsUndoneAndItsSegmentAddedAgain)
{
    TempDir grownDir;
    const QString grown = KilledInAnAdd(grownDir, QStringLiteral("f"), "appended:3");
    const QString grownArchive = grown + QStringLiteral("/rec.Zip");
    const JournalReading reading = ArchiveJournal::Read(grownArchive);
    ASSERT_EQ(reading.found, JournalReading::Found::Whole);
    const ArchiveJournal &journal = reading.journal;
    const QByteArray complete = ReadAll(grownArchive);
    const qint64 newEntry = complete.size() - journal.tailOffset - 100; // about the entry's size
    ASSERT_GT(newEntry, 1000);
    for (const qint64 cut : {qint64(4), qint64(14), qint64(37), qint64(300), newEntry}) {
        SCOPED_TRACE(cut);
        TempDir dir;
        const QString folder = dir.file(QStringLiteral("f"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), grown, folder}), 0);
        // The new entry's first bytes over the old directory, the rest of that directory after them.
        const QByteArray over = complete.left(journal.tailOffset + cut)
                                + (cut < journal.tail.size() ? journal.tail.mid(cut) : QByteArray());
        WriteAll(folder + QStringLiteral("/rec.Zip"), over);
        const QString segment = folder + QStringLiteral("/rec.002");
        const QByteArray segmentBytes = ReadAll(segment);
        ASSERT_FALSE(segmentBytes.isEmpty());

        QProcess exporter;
        exporter.start(QStringLiteral(LASEREXPORT), {folder + QStringLiteral("/rec.Zip"), dir.file(QStringLiteral("out.txt"))});
        ASSERT_TRUE(exporter.waitForFinished(kWaitMs));
        const QString said = QString::fromUtf8(exporter.readAllStandardError());
        EXPECT_FALSE(ZipReader(folder + QStringLiteral("/rec.Zip")).isOpen()) << "the archive has no directory";
        EXPECT_NE(exporter.exitCode(), 0);
        EXPECT_TRUE(said.contains(QStringLiteral("the next recording started in this folder puts the archive back")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"))))
            << "English only";

        const QStringList told = recordingrecovery::RecoverFolder(folder);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QStringLiteral("已重新存入"))) << told[0].toStdString();
        EXPECT_TRUE(unziptool::Test(folder + QStringLiteral("/rec.Zip")));
        EXPECT_EQ(Entries(folder), (QStringList{"rec.000", "rec.001", "rec.002"}));
        EXPECT_TRUE(unziptool::Entry(folder + QStringLiteral("/rec.Zip"), QStringLiteral("rec.002")) == segmentBytes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("rec.Zip")});
    }
}

// The archive took the segment whole and was synced, but the segment file's last data never
// reached the disk (a power loss, stood in for by cutting the file): the whole entry stays.
TEST(RingRepair, AWholeEntryIsNeverCutBackToASegmentThatLostData)
{
    for (const qint64 keep : {qint64(0), qint64(30000)}) {
        SCOPED_TRACE(keep);
        TempDir dir;
        const QString folder = KilledInAnAdd(dir, QStringLiteral("f"), "appended:3");
        const QString archive = folder + QStringLiteral("/rec.Zip");
        const QByteArray entry = unziptool::Entry(archive, QStringLiteral("rec.002"));
        ASSERT_GE(entry.size(), 65536);
        ASSERT_TRUE(QFile(folder + QStringLiteral("/rec.002")).resize(keep));
        const QByteArray before = ReadAll(archive);
        EXPECT_EQ(recordingrecovery::RecoverFolder(folder).size(), 1);
        EXPECT_EQ(ReadAll(archive), before) << "the archive is left as it is";
        EXPECT_EQ(unziptool::Entry(archive, QStringLiteral("rec.002")), entry);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("rec.Zip")});
    }
}

// Files of the user's under a ring's names (no lock file of a killed recording beside them) are
// not a dead recording's leftovers: a start under that name is refused and moves nothing.
TEST(RingRepair, FilesOfTheUsersUnderRingNamesAreNotLeftovers)
{
    TempDir dir;
    dir.write(QStringLiteral("notes.003"), "mine");
    dir.write(QStringLiteral("notes.000"), "");
    const QStringList before = Contents(dir.path());
    recordingstart::Check start = recordingstart::Prepare(dir.file(QStringLiteral("notes.Zip")), kArchives);
    EXPECT_FALSE(start.ring);
    EXPECT_TRUE(start.refusal.contains(QStringLiteral("已经存在"))) << start.refusal.toStdString();
    EXPECT_EQ(start.repaired, QStringList());
    EXPECT_EQ(Contents(dir.path()), before);
}

// A recording killed before its first segment reached an archive: the repair makes the archive,
// and it carries the dead ring's identity (so the ring's names stay its own), whether a start
// of another ring or of the same name repairs it.
TEST(RingRepair, AnArchiveMadeForADeadRingsFirstSegmentCarriesItsIdentity)
{
    for (const QString &repairedBy : {QStringLiteral("other.Zip"), QStringLiteral("rec.Zip")}) {
        SCOPED_TRACE(repairedBy.toStdString());
        TempDir dir;
        RecordChild child(dir.file(QStringLiteral("rec.Zip")), 16384, 65536, "segment-written:1");
        ASSERT_TRUE(child.killedItself());
        const QString id = child.lines("ring").value(0);
        ASSERT_FALSE(id.isEmpty()) << child.read().toStdString();
        ASSERT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("rec.000"))));
        ASSERT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("rec.Zip"))));

        const recordingstart::Check start = recordingstart::Prepare(dir.file(repairedBy), kArchives);
        ASSERT_EQ(start.repaired.size(), 1);
        EXPECT_TRUE(start.repaired[0].contains(dir.file(QStringLiteral("rec.Zip")))) << start.repaired[0].toStdString();
        const auto identity = RecordingRing::IdentityOf(dir.file(QStringLiteral("rec.Zip")));
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(QString::fromLatin1(identity->id), id);
        EXPECT_EQ(identity->name, QStringLiteral("rec"));
        EXPECT_TRUE(unziptool::Test(dir.file(QStringLiteral("rec.Zip"))));
        EXPECT_EQ(unziptool::List(dir.file(QStringLiteral("rec.Zip"))), QStringList{QStringLiteral("rec.000")});
    }
}

// An add put back after it failed, while the archive it was written for is no longer at its name
// (its folder removed and made again, or the file replaced): nothing is written there, no file
// is made, and the put-back fails.
TEST(RingRepair, PuttingAnAddBackNeverWritesIntoAFileItWasNotWrittenFor)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "gone");
        TempDir dir;
        const QString folder = KilledInAnAdd(dir, QStringLiteral("a"));
        const QString archive = folder + QStringLiteral("/rec.Zip");
        const JournalReading reading = ArchiveJournal::Read(archive);
        ASSERT_EQ(reading.found, JournalReading::Found::Whole);
        ASSERT_TRUE(QFile::remove(archive));
        if (replaced)
            WriteAll(archive, QByteArray("precious user notes, long enough to lie under a directory's place. ").repeated(400));
        const QStringList before = Contents(dir.path());
        QString error;
        EXPECT_FALSE(reading.journal.Restore(archive, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Contents(dir.path()), before);
    }
}
