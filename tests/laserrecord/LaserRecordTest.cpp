// laserrecord as a process: a whole unattended run against the simulated scanner through a
// symbolic link (segment roll-overs, the device unplugged and plugged back, a stop by SIGINT),
// the command lines and places it refuses, with their exit codes and messages (all English),
// and a disk that stops taking bytes and takes them again.
#include "ComPorts.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "RecorderProcess.h"
#include "RecordNames.h"
#include "RingLock.h"
#include "ScannerSimProcess.h"
#include "SmallDisk.h"
#include "TempDir.h"
#include "UnzipTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <ostream>

namespace {

constexpr int kCom = 61;

// Points link at target, replacing what it pointed at in one step, as udev does.
bool PointLink(const QString &link, const QString &target)
{
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    return QFile::link(target, fresh) && ::rename(QFile::encodeName(fresh), QFile::encodeName(link)) == 0;
}

// Files of the recording in folder that are not archives or the lock file a live recording
// holds: segments waiting for theirs, or kept.
QStringList NonArchives(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("road*")}, QDir::Files)) {
        if (!name.endsWith(QStringLiteral(".Zip")) && !name.endsWith(QStringLiteral(".Zip.lock")))
            files << name;
    }
    return files;
}

// The entries of the ring's archives one after the other, in ring order; their names checked.
QByteArray ArchivedBytes(const QString &base, int *entries = nullptr)
{
    QByteArray bytes;
    int count = 0;
    for (const QString &archive : Archives(base)) {
        EXPECT_TRUE(unziptool::Test(archive)) << archive.toStdString();
        for (const QString &name : unziptool::List(archive)) {
            EXPECT_EQ(name, QStringLiteral("road.%1").arg(count % 100, 3, 10, QLatin1Char('0')));
            ++count;
            bytes += unziptool::Entry(archive, name);
        }
    }
    if (entries)
        *entries = count;
    return bytes;
}

class LaserRecordRun : public ::testing::Test {
protected:
    QStringList simArguments(const QString &record, int seed, int bytes) const
    {
        return {QStringLiteral("--settings"), dir.file(QStringLiteral("sim.ini")), QStringLiteral("--com"),
                QString::number(kCom), QStringLiteral("--baud"), QStringLiteral("921600"), QStringLiteral("--seed"),
                QString::number(seed), QStringLiteral("--bytes"), QString::number(bytes), QStringLiteral("--record"),
                record};
    }
    TempDir dir;
};

} // namespace

TEST_F(LaserRecordRun, RecordsThroughRollOversAndAnUnplugByteForByte)
{
    const QString link = dir.file(QStringLiteral("scanner"));
    const QString base = dir.file(QStringLiteral("road"));
    const QString sent1 = dir.file(QStringLiteral("sent1.bin"));
    const QString sent2 = dir.file(QStringLiteral("sent2.bin"));

    ScannerSimProcess first(QStringLiteral(SCANNER_SIM), simArguments(sent1, 1, 400000));
    const QString device1 = first.waitReady(kCom);
    ASSERT_FALSE(device1.isEmpty());
    ASSERT_TRUE(PointLink(link, device1));

    // At the simulator's rate: at another the line carries garbage, as a real one does.
    Recorder recorder({QStringLiteral("--baud"), QStringLiteral("921600"), QStringLiteral("--segment-size"),
                       QStringLiteral("4096"), link, base + QStringLiteral(".Zip")});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.errors().contains(base + QStringLiteral(".Zip"))) << "names its first archive";

    // Unplugged: the simulator sends its bytes and ends its terminal.
    ASSERT_TRUE(first.process().waitForFinished(kWaitMs));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device lost"))) << recorder.errors().toStdString();
    EXPECT_EQ(NonArchives(dir.path()), QStringList()) << "the loss finished the segment into its archive";
    const QByteArray atLoss = ArchivedBytes(base); // all of run one: its last segment is archived

    // Plugged back: a new terminal, the same path.
    ScannerSimProcess second(QStringLiteral(SCANNER_SIM), simArguments(sent2, 2, 300000));
    const QString device2 = second.waitReady(kCom);
    ASSERT_FALSE(device2.isEmpty());
    ASSERT_TRUE(PointLink(link, device2));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device back"))) << recorder.errors().toStdString();
    ASSERT_TRUE(second.process().waitForFinished(kWaitMs));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: device lost"), 2)) << recorder.errors().toStdString();

    EXPECT_EQ(recorder.stop(SIGINT), 0) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.errors().count(QStringLiteral("device lost")), 2) << "told once per loss";

    // The entries in ring order: run one's bytes in whole segments, then run two's, each one run
    // of what the simulator sent while the port was open, nothing missing or repeated within it.
    // At its edges the terminal drops bytes no program can read: what waited in it when the port
    // was opened (the open clears it) and what was still in it at the hang-up.
    int entries = 0;
    const QByteArray recorded = ArchivedBytes(base, &entries);
    QFile f1(sent1), f2(sent2);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    const QByteArray sentFirst = f1.readAll();
    const QByteArray sentSecond = f2.readAll();
    ASSERT_EQ(sentFirst.size(), 400000);
    ASSERT_EQ(sentSecond.size(), 300000);
    EXPECT_GT(entries, 20) << "several segment roll-overs";
    constexpr int kTerminalSlack = 65536; // far more than a pseudo terminal holds
    // Where the run of sent starts that bytes are, when they are one and end near its end; -1 if not.
    const auto runIn = [&](const QByteArray &sent, const QByteArray &bytes) {
        const int at = int(sent.indexOf(bytes, std::max<qsizetype>(0, sent.size() - bytes.size() - kTerminalSlack)));
        return at >= 0 && at + bytes.size() >= sent.size() - kTerminalSlack ? at : -1;
    };
    EXPECT_EQ(recorded.left(atLoss.size()), atLoss);
    EXPECT_GE(runIn(sentFirst, atLoss), 0) << "run one, whole up to the hang-up";
    EXPECT_LE(runIn(sentFirst, atLoss), kTerminalSlack);
    EXPECT_GE(runIn(sentSecond, recorded.mid(atLoss.size())), 0) << "then run two, whole, in segments of its own";
    EXPECT_LE(runIn(sentSecond, recorded.mid(atLoss.size())), kTerminalSlack);

    EXPECT_EQ(NonArchives(dir.path()), QStringList()) << "no segment or temporary file left";
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.lock")}, QDir::Files), QStringList()) << "the ring is let go";
}

namespace {

// A command line laserrecord must refuse, the exit code and what it prints on standard error
// (or on standard output for help).
struct Refusal {
    const char *name;
    QStringList arguments; // "@" stands for the test's folder, PTY for a free serial device
    int exitCode;
    QString says; // "@" stands for the test's folder
};

// A BASE whose archive names fit a file system's 255-byte names and whose other names do not.
const QString kLongName = QString(243, QLatin1Char('n'));

bool HasChinese(const QString &text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(han);
}

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class LaserRecordRefuses : public ::testing::TestWithParam<Refusal> {};

} // namespace

TEST_P(LaserRecordRefuses, WithItsExitCodeAndReason)
{
    TempDir dir;
    dir.write(QStringLiteral("taken.003"), "a segment of an older recording");
    dir.write(QStringLiteral("plain-file"), "not a serial device");
    dir.write(QStringLiteral("ports.ini"), "[Ports]\nCOM70=" + dir.file(QStringLiteral("no-such-device")).toUtf8()
                                               + "\nCOM71=tcp://127.0.0.1:1\nCOM72=tcp://127.0.0.1\n");
    PtyPair device;
    QStringList arguments;
    for (QString argument : GetParam().arguments)
        arguments << argument.replace(QLatin1Char('@'), dir.path()).replace(QStringLiteral("PTY"), device.devicePath());
    QProcess process;
    process.start(QStringLiteral(LASERRECORD), arguments);
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), GetParam().exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(QString(GetParam().says).replace(QLatin1Char('@'), dir.path())))
        << output.toStdString();
    EXPECT_FALSE(HasChinese(output)) << "laserrecord speaks English: " << output.toStdString();
    if (GetParam().exitCode == 2) {
        EXPECT_EQ(output.count(QLatin1Char('\n')), 2) << "a usage error in two lines: " << output.toStdString();
        EXPECT_TRUE(output.endsWith(QStringLiteral("\nTry 'laserrecord --help' for more information.\n")))
            << output.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("rec.Zip")))) << "nothing recorded";
    EXPECT_EQ(dir.read(QStringLiteral("taken.003")), "a segment of an older recording") << "a file of the user's stays";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("plain-file"), QStringLiteral("ports.ini"), QStringLiteral("taken.003")}))
        << "no file made, no lock left";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, LaserRecordRefuses,
    ::testing::Values(
        Refusal{"Help", {"--help"}, 0, "--no-reconnect"},
        Refusal{"NoArguments", {}, 2, "expected PORT and BASE"},
        Refusal{"OnlyPort", {"PTY"}, 2, "expected PORT and BASE"},
        Refusal{"ThreeArguments", {"PTY", "@/rec", "extra"}, 2, "expected PORT and BASE"},
        Refusal{"UnknownOption", {"--fast", "PTY", "@/rec"}, 2, "fast"},
        Refusal{"RateTheDialogRefuses", {"--baud", "12345", "PTY", "@/rec"}, 2, "--baud 12345"},
        Refusal{"RateNotANumber", {"--baud", "fast", "PTY", "@/rec"}, 2, "--baud fast"},
        Refusal{"SegmentTooSmall", {"--segment-size", "4095", "PTY", "@/rec"}, 2, "--segment-size"},
        Refusal{"SegmentTooLarge", {"--segment-size", "33554433", "PTY", "@/rec"}, 2, "--segment-size"},
        Refusal{"NoArchives", {"--archives", "0", "PTY", "@/rec"}, 2, "--archives"},
        Refusal{"ComZero", {"COM0", "@/rec"}, 2, "COM1 to COM99"},
        Refusal{"ComTooHigh", {"COM100", "@/rec"}, 2, "COM1 to COM99"},
        Refusal{"MissingDevice", {"@/no-such-device", "@/rec"}, 1,
                "cannot open @/no-such-device (device @/no-such-device): no such device"},
        Refusal{"NotASerialDevice", {"@/plain-file", "@/rec"}, 1,
                "cannot open @/plain-file (device @/plain-file): not a serial device"},
        Refusal{"ComWithoutDevice", {"--settings", "@/ports.ini", "COM80", "@/rec"}, 1, "names no device"},
        Refusal{"ComMappedToMissingDevice", {"--settings", "@/ports.ini", "COM70", "@/rec"}, 1,
                "cannot open COM70 (device @/no-such-device): no such device"},
        // Network ports: a bad address is a usage error, one that cannot be reached says why.
        Refusal{"NetworkWithoutPort", {"tcp://127.0.0.1", "@/rec"}, 2, "tcp://127.0.0.1 is not tcp://HOST:PORT"},
        Refusal{"NetworkPortTooHigh", {"tcp://127.0.0.1:65536", "@/rec"}, 2, "the port must be 1 to 65535"},
        Refusal{"NetworkUnknownHost", {"tcp://no-such-host.invalid:4001", "@/rec"}, 1,
                "cannot open tcp://no-such-host.invalid:4001 (device tcp://no-such-host.invalid:4001): unknown host"},
        Refusal{"NetworkRefused", {"--settings", "@/ports.ini", "COM71", "@/rec"}, 1,
                "cannot open COM71 (device tcp://127.0.0.1:1): connection refused"},
        Refusal{"ComMappedToBadAddress", {"--settings", "@/ports.ini", "COM72", "@/rec"}, 1,
                "cannot open COM72 (device tcp://127.0.0.1): not a network address tcp://HOST:PORT"},
        Refusal{"ShareWithoutPort", {"--share", "127.0.0.1", "PTY", "@/rec"}, 2, "--share 127.0.0.1 is not ADDRESS:PORT"},
        Refusal{"SharePortTooHigh", {"--share", "127.0.0.1:70000", "PTY", "@/rec"}, 2, "--share 127.0.0.1:70000"},
        // Any file of the ring in use refuses the start.
        Refusal{"RingFileExists", {"PTY", "@/taken.Zip"}, 1, "@/taken.003 exists already: recording not started"},
        Refusal{"FolderMissing", {"PTY", "@/missing/rec"}, 1, "folder @/missing does not exist: recording not started"},
        Refusal{"FolderIsAFile", {"PTY", "@/plain-file/rec"}, 1, "folder @/plain-file does not exist"},
        // The archives' names fit; the journal's and the kept segments' would not.
        Refusal{"BaseTooLong", {"PTY", "@/" + kLongName}, 1, "name too long: the recording would make " + kLongName + ".019.Zip.journal.part (264 bytes; this file system allows 255)"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST(LaserRecordDevice, OpensExclusivelyAndWithoutReconnectExitsThreeOnALoss)
{
    TempDir dir;
    PtyPair device;
    Recorder recorder({QStringLiteral("--no-reconnect"), QStringLiteral("--segment-size"), QStringLiteral("4096"),
                       device.devicePath(), dir.file(QStringLiteral("once"))});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();

    // A second recorder on the same device is refused while the first has it.
    QProcess second;
    second.start(QStringLiteral(LASERRECORD), {device.devicePath(), dir.file(QStringLiteral("twice"))});
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    const QString refused = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 1) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("): in use by pid %1 (laserrecord)").arg(recorder.process().processId())))
        << "the holder is named: " << refused.toStdString();

    QByteArray bytes;
    for (int i = 0; i < 6000; ++i)
        bytes += char(i * 7);
    device.write(bytes);
    // The status line says when the recorder has every byte; the hang-up would drop the rest.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 6000 bytes,"))) << recorder.errors().toStdString();
    device.closeMaster();
    ASSERT_TRUE(recorder.process().waitForFinished(kWaitMs));
    EXPECT_EQ(recorder.process().exitCode(), 3) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.errors().count(QStringLiteral("laserrecord: device lost")), 1);
    EXPECT_EQ(unziptool::All(dir.file(QStringLiteral("once.Zip"))), bytes);
    EXPECT_EQ(unziptool::List(dir.file(QStringLiteral("once.Zip"))).value(0), QStringLiteral("once.000"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("twice.Zip"))));
}

TEST(LaserRecordDevice, SigtermWhileRecordingArchivesEveryReceivedByte)
{
    TempDir dir;
    PtyPair device;
    Recorder recorder({QStringLiteral("--segment-size"), QStringLiteral("4096"), device.devicePath(),
                       dir.file(QStringLiteral("stop"))});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 13);
    device.write(bytes);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 3000 bytes,"))) << recorder.errors().toStdString();

    EXPECT_EQ(recorder.stop(SIGTERM), 0) << recorder.errors().toStdString();
    EXPECT_EQ(unziptool::All(dir.file(QStringLiteral("stop.Zip"))), bytes) << "the last segment is in its archive";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("stop.Zip")}));
}

// A second laserrecord whose ring meets a live one (the same BASE, or a BASE whose first archive
// is the live ring's archive 3) is refused, naming the lock file and the live recorder's process.
TEST(LaserRecordRing, ASecondRecorderWhoseRingMeetsALiveOneIsRefusedNamingIt)
{
    TempDir dir;
    PtyPair first, second;
    Recorder recorder({first.devicePath(), dir.file(QStringLiteral("road"))});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    for (const char *base : {"road", "road.003.Zip"}) {
        SCOPED_TRACE(base);
        QProcess other;
        other.start(QStringLiteral(LASERRECORD), {second.devicePath(), dir.file(QString::fromLatin1(base))});
        ASSERT_TRUE(other.waitForFinished(kWaitMs));
        const QString said = QString::fromLocal8Bit(other.readAllStandardError());
        EXPECT_EQ(other.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(dir.file(QStringLiteral("road.Zip.lock")))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::number(recorder.process().processId()))) << said.toStdString();
    }
    EXPECT_EQ(recorder.stop(SIGTERM), 0) << recorder.errors().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << "nothing received, nothing left";
}

namespace {

// count bytes of a stream that repeats no short run, different for each seed.
QByteArray Bytes(uint32_t seed, int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    uint32_t state = seed * 2654435761u + 1;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// What the last line of a run says: bytes received, stored and not stored.
struct Tally {
    qint64 received = -1;
    qint64 stored = -1;
    qint64 notStored = -1;
    qint64 kept = 0;
    int keptFiles = 0;
};

Tally LastLine(const QString &errors)
{
    static const QRegularExpression line(
        QStringLiteral("laserrecord: stopped after (\\d+) bytes; [^\\n]*; (\\d+) bytes stored, (\\d+) bytes not stored"
                       "(?:, (\\d+) bytes kept in (\\d+) \\.kept files)?\\n$"));
    const QRegularExpressionMatch match = line.match(errors);
    if (!match.hasMatch())
        return Tally{};
    return Tally{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong(),
                 match.captured(4).toLongLong(), match.captured(5).toInt()};
}

// Files in folder other than archives, with their sizes: segments left or kept; lock files,
// whose size is their holder's note, by name only.
QStringList OtherFiles(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        if (file.fileName().endsWith(QStringLiteral(".lock")))
            files << file.fileName();
        else if (!file.fileName().endsWith(QStringLiteral(".Zip")))
            files << QStringLiteral("%1 (%2 bytes)").arg(file.fileName()).arg(file.size());
    }
    return files;
}

} // namespace

// A disk that fills up: what it does not take is counted apart, told when it starts and on
// every status line while it lasts; once room is made, recording goes on by itself. The exit
// status says that bytes were lost, the last line how many, and no empty file is left behind.
TEST(LaserRecordStore, FullDiskIsCountedAndToldAndRecordingGoesOnWhenThereIsRoomAgain)
{
    TempDir dir;
    SmallDisk disk(dir.file(QStringLiteral("disk")), 256);
    SKIP_UNLESS_MOUNTED(disk);
    disk.fill(QStringLiteral("filler"));
    PtyPair device;
    const QString base = dir.file(QStringLiteral("disk/road"));
    Recorder recorder({QStringLiteral("--segment-size"), QStringLiteral("4096"), device.devicePath(), base});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();

    const QByteArray whileFull = Bytes(1, 20000);
    device.write(whileFull);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("data not stored (No space left on device)"))) << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 20000 bytes,"))) << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(", NOT STORING (No space left on device), ")))
        << "the status line shows the shortfall: " << recorder.errors().toStdString();
    EXPECT_EQ(recorder.errors().count(QStringLiteral("data not stored")), 1) << "told once while it lasts";
    EXPECT_EQ(OtherFiles(dir.file(QStringLiteral("disk"))),
              (QStringList{QStringLiteral("filler (%1 bytes)").arg(QFileInfo(dir.file(QStringLiteral("disk/filler"))).size()),
                           QStringLiteral("road.Zip.lock")}))
        << "no empty segment or kept file, only the live ring's lock";

    ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("disk/filler"))));
    const QByteArray afterRoom = Bytes(2, 20000);
    device.write(afterRoom);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: storing again"))) << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 40000 bytes,"))) << recorder.errors().toStdString();

    EXPECT_EQ(recorder.stop(SIGTERM), 4) << "bytes were lost: " << recorder.errors().toStdString();
    const Tally tally = LastLine(recorder.errors());
    EXPECT_EQ(tally.received, 40000) << recorder.errors().toStdString();
    EXPECT_EQ(tally.stored + tally.notStored, 40000);
    EXPECT_GT(tally.notStored, 20000 - 4096) << "the bytes that met the full disk, but for the last buffer";
    const QByteArray archived = ArchiveBytes(base);
    EXPECT_EQ(archived.size(), tally.stored) << "stored means in an archive";
    EXPECT_TRUE(archived.endsWith(afterRoom)) << "everything after room was made";
    EXPECT_TRUE((whileFull + afterRoom).endsWith(archived));
    EXPECT_EQ(OtherFiles(dir.file(QStringLiteral("disk"))), QStringList());
}

// The recording's folder removed while it records, and made again: the bytes of the segment
// deleted with it and those that found no folder are not stored, and said so; in the new folder
// the recording goes on by itself.
TEST(LaserRecordStore, FolderRemovedWhileRecordingAndMadeAgain)
{
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(folder));
    PtyPair device;
    const QString base = folder + QStringLiteral("/road");
    Recorder recorder({QStringLiteral("--segment-size"), QStringLiteral("4096"), device.devicePath(), base});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();

    device.write(Bytes(1, 10000));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 10000 bytes,"))) << recorder.errors().toStdString();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QByteArray whileGone = Bytes(2, 10000);
    device.write(whileGone);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(", NOT STORING ("))) << recorder.errors().toStdString();
    EXPECT_TRUE(recorder.errors().contains(QStringLiteral("data not stored (No such file or directory)"))
                || recorder.errors().contains(QStringLiteral("was deleted while being written")))
        << recorder.errors().toStdString();

    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray afterBack = Bytes(3, 10000);
    device.write(afterBack);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: storing again"))) << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 30000 bytes,"))) << recorder.errors().toStdString();

    EXPECT_EQ(recorder.stop(SIGTERM), 4) << recorder.errors().toStdString();
    const Tally tally = LastLine(recorder.errors());
    EXPECT_EQ(tally.received, 30000) << recorder.errors().toStdString();
    EXPECT_EQ(tally.stored + tally.notStored, 30000);
    EXPECT_GT(tally.notStored, 10000 - 4096);
    const QByteArray archived = ArchiveBytes(base);
    EXPECT_TRUE(archived.endsWith(afterBack)) << archived.size() << " bytes in the new folder";
    EXPECT_TRUE((whileGone + afterBack).endsWith(archived));
    EXPECT_EQ(OtherFiles(folder), QStringList());
}

// Segments that cannot go into the ring (no archive can be made where the first one goes) are
// kept beside it: counted apart from the stored bytes in the status and last lines, the first
// one told, and the run ends with exit 4.
TEST(LaserRecordStore, SegmentsKeptBesideTheRingAreCountedApartAndEndInExitFour)
{
    TempDir dir;
    PtyPair device;
    const QString base = dir.file(QStringLiteral("road"));
    Recorder recorder({QStringLiteral("--segment-size"), QStringLiteral("4096"), device.devicePath(), base});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    ASSERT_TRUE(QDir().mkdir(base + QStringLiteral(".Zip")));
    // In two parts, so the first segment is finished (and kept) before the status line.
    const QByteArray sent = Bytes(4, 30000);
    device.write(sent.left(15000));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(base + QStringLiteral(".000")).size() < 4096 && waited.elapsed() < kWaitMs)
        recorder.process().waitForReadyRead(50);
    device.write(sent.mid(15000));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("could not be added to"))) << recorder.errors().toStdString();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral(": 30000 bytes,"))) << recorder.errors().toStdString();
    EXPECT_EQ(recorder.stop(SIGTERM), 4) << recorder.errors().toStdString();

    const QString said = recorder.errors();
    // The kept segments, without the files of their times beside them.
    const QStringList kept = QDir(dir.path())
                                 .entryList({QStringLiteral("road.*.kept*")}, QDir::Files, QDir::Name)
                                 .filter(QRegularExpression(QStringLiteral("\\.kept\\d*$")));
    ASSERT_GE(kept.size(), 2);
    qint64 keptBytes = 0;
    for (const QString &name : kept)
        keptBytes += QFileInfo(dir.file(name)).size();
    const Tally tally = LastLine(said);
    EXPECT_EQ(tally.received, 30000) << said.toStdString();
    EXPECT_EQ(tally.kept, keptBytes) << said.toStdString();
    EXPECT_EQ(tally.keptFiles, kept.size()) << said.toStdString();
    EXPECT_EQ(tally.stored + tally.notStored + tally.kept, tally.received) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("could not be added to")), 1) << "the first is told" << said.toStdString();
    EXPECT_TRUE(said.contains(dir.file(kept.first()))) << said.toStdString();
    EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral(": 30000 bytes, [^\\n]*, \\d+ bytes kept in \\d+ \\.kept files\\n"))))
        << "the status line counts them" << said.toStdString();
}

// A folder on a read-only disk is refused at the start, before any port is opened.
TEST(LaserRecordStore, ReadOnlyFolderIsRefusedAtTheStart)
{
    TempDir dir;
    SmallDisk disk(dir.file(QStringLiteral("ro")), 64, true);
    SKIP_UNLESS_MOUNTED(disk);
    PtyPair device;
    QProcess process;
    process.start(QStringLiteral(LASERRECORD), {device.devicePath(), dir.file(QStringLiteral("ro/rec"))});
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    const QString output = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    EXPECT_EQ(output, QStringLiteral("laserrecord: folder %1 cannot be written (Read-only file system): recording not started\n")
                          .arg(dir.file(QStringLiteral("ro"))));
}

// The ring reaches an archive another recording holds, or a file at its next archive's name that
// is not its own: laserrecord stops there with one line naming it (and the process holding it),
// exits 5, and everything up to that archive is stored; the other's file is left alone. Bytes
// after the stop are counted as not stored.
TEST(LaserRecordRing, ARollOverIntoAFileThatIsNotTheRingsEndsWithExitFive)
{
    struct Case {
        const char *name;
        bool held; // else a file of the user's appears there
        const char *says; // %1: the file
    } cases[] = {
        {"an archive another recording holds", true,
         "%1 is in use by another recording (process 4242, %1.lock): the recording stops here; everything recorded before is stored"},
        {"a file of the user's", false,
         "%1 is not this recording's file (it does not carry its ring's identity): the recording stops here; everything "
         "recorded before is stored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyPair device;
        const QString base = dir.file(QStringLiteral("road"));
        Recorder recorder({QStringLiteral("--segment-size"), QStringLiteral("4096"), QStringLiteral("--archives"),
                           QStringLiteral("2"), device.devicePath(), base});
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
        const QString theirs = recordnames::ArchivePath(base, 1);
        std::unique_ptr<FileLock> held;
        const QByteArray notes = "precious user notes";
        if (c.held) {
            held = FileLock::Take(RingLock::LockPathOf(theirs), "4242 20\n", nullptr);
            ASSERT_TRUE(held);
        } else {
            QFile file(theirs);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(notes) == notes.size());
        }

        // Written until the recorder has stopped, for as long as it takes to fill the first
        // archive: a segment holds at least 4096 bytes and whatever else came while the one
        // before was stored, so a busy machine's segments are larger. What the recorder no
        // longer reads would fill the terminal.
        QByteArray sent;
        ASSERT_EQ(::fcntl(device.masterFd(), F_SETFL, O_NONBLOCK), 0);
        QElapsedTimer writing;
        writing.start();
        for (qsizetype done = 0; recorder.process().state() != QProcess::NotRunning && writing.elapsed() < kWaitMs;) {
            if (done == sent.size())
                sent += Bytes(7 + uint32_t(sent.size() >> 20), 1 << 20);
            const ssize_t n = ::write(device.masterFd(), sent.constData() + done, size_t(sent.size() - done));
            if (n > 0)
                done += n;
            else
                recorder.process().waitForFinished(20);
        }
        ASSERT_TRUE(recorder.process().state() == QProcess::NotRunning || recorder.process().waitForFinished(kWaitMs))
            << recorder.errors().toStdString();
        const QString said = recorder.errors();
        EXPECT_EQ(recorder.process().exitCode(), 5) << said.toStdString();
        EXPECT_EQ(said.count(QStringLiteral("the recording stops here")), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.says).arg(theirs))) << said.toStdString();
        EXPECT_FALSE(HasChinese(said)) << said.toStdString();
        const Tally tally = LastLine(said);
        EXPECT_EQ(tally.stored + tally.notStored, tally.received) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("; last archive %1; ").arg(recordnames::ArchivePath(base, 0)))) << said.toStdString();
        const QString first = recordnames::ArchivePath(base, 0);
        EXPECT_TRUE(unziptool::Test(first));
        const QByteArray archived = unziptool::All(first);
        EXPECT_EQ(archived.size(), tally.stored) << said.toStdString();
        EXPECT_TRUE(archived == sent.left(archived.size())) << "the first archive, from the start";
        EXPECT_EQ(unziptool::List(first).size(), recordnames::kSegmentsPerArchive) << "the first archive whole";
        if (c.held) {
            EXPECT_FALSE(QFileInfo::exists(theirs)) << "nothing written into the other's archive";
        } else {
            QFile file(theirs);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), notes) << "the user's file is left as it is";
        }
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("road.Zip.lock")))) << "the ring is let go";
    }
}

namespace {

// A service manager's notification socket, as systemd gives one to a Type=notify service.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(std::min<qsizetype>(name.size(), sizeof address.sun_path - 1)));
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }
    // Reads messages until one holds text (or the wait runs out); every message read is kept.
    bool waitFor(const QString &text, int ms = kWaitMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!messages.join(QLatin1Char('\n')).contains(text) && elapsed.elapsed() < ms) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n > 0)
                    messages << QString::fromUtf8(buffer, int(n));
            }
        }
        return messages.join(QLatin1Char('\n')).contains(text);
    }
    QStringList messages;

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
};

} // namespace

// Run as a Type=notify service: laserrecord says it is ready once recording (with its first
// status), sends keep-alives at the watchdog's pace while storing goes on, passes its status
// lines on, and says it is stopping when it ends.
TEST(LaserRecordService, TellsTheServiceManagerReadyStatusKeepAlivesAndStopping)
{
    TempDir dir;
    PtyPair device;
    NotifySocket notify(dir.file(QStringLiteral("notify")));
    ASSERT_TRUE(notify.bound());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.file(QStringLiteral("notify")));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1500000"));
    env.remove(QStringLiteral("WATCHDOG_PID"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LASERRECORD),
                  {QStringLiteral("--segment-size"), QStringLiteral("4096"), device.devicePath(), dir.file(QStringLiteral("road"))});
    ASSERT_TRUE(notify.waitFor(QStringLiteral("READY=1"))) << notify.messages.join('\n').toStdString();
    EXPECT_TRUE(notify.messages.join('\n').contains(QStringLiteral("READY=1\nSTATUS=recording %1").arg(device.devicePath())))
        << notify.messages.join('\n').toStdString();
    device.write(Bytes(5, 20000));
    ASSERT_TRUE(notify.waitFor(QStringLiteral("STATUS=20000 bytes,"))) << notify.messages.join('\n').toStdString();
    EXPECT_GE(notify.messages.count(QStringLiteral("WATCHDOG=1")), 3) << "a keep-alive about every 0.5 s while storing goes on";
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(notify.waitFor(QStringLiteral("STOPPING=1"))) << notify.messages.join('\n').toStdString();
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}
