// laserflash as a user runs it, against loader-sim processes over pseudo terminals in real time:
// the verdict line of each board, the exit status, and what the simulated memory holds after
// the run (its dump). One table for the single-board cases, then a retry, a stop by SIGINT,
// refused images and usage errors that touch no port, and several boards at once.
#include "DeviceReader.h"
#include "LoaderSimProcess.h"
#include "PtyPair.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

constexpr int kRunMs = 90000;
constexpr int kFlashSize = 32768;
constexpr int kXdataSize = 65536;

// The finished laserflash process: what it printed and how it ended.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class LaserFlash : public ::testing::Test {
protected:
    LaserFlash() : settings(dir.write(QStringLiteral("mcuflash.ini"), "")) {}

    // A simulator on COMn with these options, its memory dumped into dump<n>; nullptr (and the
    // test failed) when it did not start.
    LoaderSimProcess *startSim(int com, QStringList options = {})
    {
        options << "--settings" << settings << "--com" << QString::number(com) << "--dump" << dumpFolder(com);
        sims.push_back(std::make_unique<LoaderSimProcess>(options));
        simDevice = sims.back()->waitReady(com);
        if (simDevice.isEmpty()) {
            ADD_FAILURE() << "loader-sim on COM" << com << " did not start";
            return nullptr;
        }
        return sims.back().get();
    }
    QString dumpFolder(int com) const { return dir.file(QStringLiteral("dump%1").arg(com)); }
    // The memory a simulator dumped when it stopped.
    QByteArray dumped(int com, const char *name) const
    {
        return dir.read(QStringLiteral("dump%1/").arg(com) + QLatin1String(name));
    }
    // Memory with firmware in FLASH, as --load takes it.
    QString boardWithFirmware()
    {
        QDir(dir.path()).mkpath(QStringLiteral("firmware"));
        dir.write(QStringLiteral("firmware/flash.bin"), oldFirmware);
        dir.write(QStringLiteral("firmware/xdata.bin"), QByteArray(kXdataSize, '\0'));
        dir.write(QStringLiteral("firmware/ifb.bin"), QByteArray(256, char(0xFF)));
        return dir.file(QStringLiteral("firmware"));
    }
    QStringList imageArguments() const { return {xdataPath, flashPath}; }

    void start(QProcess &process, const QStringList &arguments)
    {
        process.start(QStringLiteral(LASERFLASH), QStringList{"--settings", settings} + arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    static Result finish(QProcess &process)
    {
        EXPECT_TRUE(process.waitForFinished(kRunMs)) << "laserflash did not end";
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    Result run(const QStringList &arguments)
    {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }

    TempDir dir;
    QString settings;
    const QByteArray xdataFile = pattern(0xF400 + 768, 1);
    const QByteArray flashFile = pattern(kFlashSize, 2);
    const QByteArray oldFirmware = pattern(kFlashSize, 3);
    const QString xdataPath = dir.write(QStringLiteral("xdata.bin"), xdataFile);
    const QString flashPath = dir.write(QStringLiteral("flash.bin"), flashFile);
    std::vector<std::unique_ptr<LoaderSimProcess>> sims;
    QString simDevice; // of the simulator started last
};

bool matches(const QString &text, const QString &pattern)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

// One board, one run: what the loader does, what laserflash is asked, and what must come out.
struct Case {
    const char *name;
    QStringList simOptions;
    QStringList flashOptions;
    int exitCode;
    const char *verdict; // the board's line on standard output, as a pattern
    // The dump after the run, given the test's images and the firmware loaded before.
    std::function<void(const QByteArray &flash, const QByteArray &xdata)> memory;
    const char *notOnStderr = nullptr; // a note that must not be printed
};

TEST_F(LaserFlash, OneBoardGetsItsVerdictAndTheMemoryMatchesIt)
{
    const QString firmware = boardWithFirmware();
    const QByteArray xdataImage = xdataFile.mid(0xF400, 768);
    const auto upgraded = [&](const QByteArray &flash, const QByteArray &xdata) {
        EXPECT_EQ(flash, flashFile);
        EXPECT_EQ(xdata.left(768), xdataImage);
    };
    const Case cases[] = {
        {"verified", {}, {"--rate", "115200"}, 0, "^COM42: verified: upgraded and the FLASH read back equal", upgraded},
        {"not verified says so", {}, {"--rate", "115200", "--no-verify"}, 0,
         "^COM42: upgraded, NOT verified: nothing was read back", upgraded},
        // A FLASH packet that fails once: its page is erased and written again.
        {"failed FLASH packet rewrites its page", {"--fail-packet", "11"}, {"--rate", "115200"}, 0,
         "^COM42: verified: ", upgraded},
        // A slow line: every answer byte by byte, 10 ms apart. The confirmation is read whole (its
        // port 1 allows the rate asked for) and answers still arriving are not taken for silence.
        {"answers split byte by byte", {"--split-answers", "10"}, {"--rate", "115200", "--no-verify"}, 0,
         "^COM42: upgraded, NOT verified", upgraded},
        {"read-back mismatch names the first differing address", {"--corrupt", "0x1234"}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at verifying FLASH.*differs from the image, first at address 0x1234",
         [&](const QByteArray &flash, const QByteArray &) {
             EXPECT_NE(flash, flashFile);
             EXPECT_EQ(flash.left(0x1234), flashFile.left(0x1234));
         }},
        {"failed XDATA packet never erases FLASH", {"--fail-xdata-packet", "2", "--load", firmware},
         {"--rate", "115200"}, 1,
         "^COM42: FAILED at writing XDATA, packet 2 of 6 \\(address 0x0100\\): the loader failed to store XDATA packet "
         "2, sent again 3 times \\(check the XDATA image and the cable\\); XDATA written only up to byte 256, perhaps 384: "
         "the board must be upgraded again",
         [&](const QByteArray &flash, const QByteArray &xdata) {
             EXPECT_EQ(flash, oldFirmware);
             EXPECT_EQ(xdata.left(256), xdataImage.left(256));
         }},
        // A refused erase, and one without its answer (frames 1 to 8 are the rate, its test and
        // 6 XDATA packets): the run cannot know what the FLASH holds, and the loader kept it.
        {"refused erase leaves the FLASH unknown", {"--fail-erase", "--load", firmware}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at erasing FLASH: the loader refused to erase the FLASH \\(.*\\); XDATA written, the FLASH may be partly erased \\(the erase was not "
         "confirmed\\): the board must be upgraded again",
         [&](const QByteArray &flash, const QByteArray &) { EXPECT_EQ(flash, oldFirmware); }},
        {"unanswered erase leaves the FLASH unknown", {"--silent-after", "8", "--load", firmware}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at erasing FLASH: no answer in time \\(check that the board is powered and in its loader, and the cable\\); XDATA written, the FLASH may be partly erased",
         [&](const QByteArray &flash, const QByteArray &) { EXPECT_EQ(flash, oldFirmware); }},
        // Each failure says what failed and what to check.
        {"refused rate", {"--fail-baud", "--load", firmware}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at setting the loader's rate: the loader refused the rate \\(choose another --rate\\); this run "
         "wrote nothing",
         [&](const QByteArray &flash, const QByteArray &) { EXPECT_EQ(flash, oldFirmware); }},
        {"wrong ReadEnableCode", {"--read-enable-code", "5A"}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at verifying FLASH: the loader refused the read-back \\(check ReadEnableCode in the settings "
         "file, or use --no-verify\\); XDATA written, FLASH written \\(32768 bytes\\), not read back \\(",
         upgraded},
        {"failed crystal check", {"--fail-crystal"}, {"--rate", "115200", "--no-verify", "--crystal"}, 1,
         "^COM42: FAILED at checking the crystal: the loader's crystal check failed \\(check the board's crystal, or "
         "leave out --crystal\\)",
         upgraded},
        // Answers byte by byte, 150 ms apart: the confirmation's port comes in its own time (no
        // note of port 0), and the test stream cannot come in whole at this pace: the rate test
        // fails, not a later step. 60 ms apart the stream would take about 15 s.
        {"answers 150 ms apart", {"--split-answers", "150", "--load", firmware}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at testing the rate: the rate test's stream did not come in whole in time \\(\\d+ of 256 "
         "bytes\\).*; this run wrote nothing",
         [&](const QByteArray &flash, const QByteArray &) { EXPECT_EQ(flash, oldFirmware); }, "port 0"},
        {"answers 60 ms apart", {"--split-answers", "60", "--load", firmware}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at testing the rate: the rate test's stream did not come in whole in time",
         [&](const QByteArray &flash, const QByteArray &) { EXPECT_EQ(flash, oldFirmware); }},
        // FLASH packet 90 is the 100th frame answered; packet 91 goes out without its answer.
        {"silence names the step and the memory", {"--silent-after", "100"}, {"--rate", "115200"}, 1,
         "^COM42: FAILED at writing FLASH, packet 91 of 256 \\(address 0x2D80\\): no answer in time \\(check that the board is powered and in its loader, and the cable\\); XDATA written, "
         "FLASH erased and written only up to byte 11648, perhaps 11776: the board must be upgraded again",
         [&](const QByteArray &flash, const QByteArray &) {
             EXPECT_EQ(flash.left(11648), flashFile.left(11648));
             EXPECT_EQ(flash.mid(11648), QByteArray(kFlashSize - 11648, char(0xFF)));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoaderSimProcess *sim = startSim(42, c.simOptions);
        ASSERT_NE(sim, nullptr);
        const Result result = run(c.flashOptions + imageArguments() + QStringList{"COM42"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(matches(result.out, QString::fromUtf8(c.verdict))) << result.out.toStdString();
        EXPECT_EQ(result.out.count(QLatin1Char('\n')), 1) << "one line per board";
        if (c.notOnStderr) {
            EXPECT_FALSE(result.err.contains(QLatin1String(c.notOnStderr))) << result.err.toStdString();
        }
        ASSERT_TRUE(sim->stop());
        c.memory(dumped(42, "flash.bin"), dumped(42, "xdata.bin"));
        sims.clear();
    }
}

// The loader fell silent in the middle of the FLASH; the next run on the same board fails at
// once and must not call the board sound.
TEST_F(LaserFlash, ARetryAfterAHalfWrittenFlashDoesNotCallTheBoardSound)
{
    ASSERT_NE(startSim(43, {"--silent-after", "100"}), nullptr);
    const Result first = run(QStringList{"--rate", "115200"} + imageArguments() + QStringList{"COM43"});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_TRUE(matches(first.out, "written only up to byte 11648, perhaps 11776: the board must be upgraded again")) << first.out.toStdString();

    const Result retry = run(QStringList{"--rate", "115200"} + imageArguments() + QStringList{"COM43"});
    EXPECT_EQ(retry.exitCode, 1);
    EXPECT_TRUE(matches(retry.out, "^COM43: FAILED at setting the loader's rate: no answer in time \\(check that the board is powered and in its loader, and the cable\\); this run wrote nothing; "
                                   ".*an earlier run left half written still needs a whole upgrade"))
        << retry.out.toStdString();
    EXPECT_FALSE(retry.out.contains(QStringLiteral("untouched")));
}

// SIGINT in the middle of the FLASH: every board's run stops there and its verdict says where and
// what the memory holds: the packet in flight (sent, its answer not yet in, as a slow loader or an
// answer split byte by byte keeps it longer) is perhaps written. Each verdict is checked against
// the board's dump: the image up to the sure end, the packet in flight either written whole or
// not at all, erased bytes beyond it.
TEST_F(LaserFlash, SigintStopsEveryRunWithItsVerdict)
{
    const struct {
        const char *name;
        int boards;
        QStringList simOptions;
    } cases[] = {
        {"one board", 1, {}},
        {"four boards", 4, {}},
        {"four boards answering 500 ms late", 4, {"--reply-delay", "500"}},
        {"four boards answering byte by byte", 4, {"--split-answers", "5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ports;
        for (int i = 0; i < c.boards; ++i) {
            ASSERT_NE(startSim(44 + i, c.simOptions), nullptr);
            ports << QStringLiteral("COM%1").arg(44 + i);
        }
        QProcess process;
        start(process, QStringList{"--rate", "115200"} + imageArguments() + ports);
        // Every board reports the FLASH step before the signal goes.
        QString progress;
        QElapsedTimer clock;
        clock.start();
        const auto allWritingFlash = [&] {
            return std::all_of(ports.begin(), ports.end(),
                               [&](const QString &port) { return progress.contains(port + QStringLiteral(": writing FLASH")); });
        };
        while (!allWritingFlash() && clock.elapsed() < kRunMs && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            progress += QString::fromLocal8Bit(process.readAllStandardError());
        }
        ASSERT_TRUE(allWritingFlash()) << progress.toStdString();
        ::kill(pid_t(process.processId()), SIGINT);
        const Result result = finish(process);
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.boards) << result.out.toStdString();
        for (int i = 0; i < c.boards; ++i) {
            SCOPED_TRACE(ports[i].toStdString());
            const QRegularExpressionMatch verdict =
                QRegularExpression(QStringLiteral("^") + ports[i]
                                   + ": FAILED at writing FLASH, packet \\d+ of 256 \\(address 0x[0-9A-F]{4}\\): "
                                     "stopped by a signal; XDATA written, FLASH erased(, perhaps written up to byte (\\d+)| and "
                                     "written only up to byte (\\d+), perhaps (\\d+)): the board must be upgraded again "
                                     "\\(\\d+\\.\\d s\\)$")
                    .match(lines[i]);
            ASSERT_TRUE(verdict.hasMatch()) << lines[i].toStdString();
            const int sure = verdict.captured(3).toInt();
            const int perhaps = verdict.captured(2).isEmpty() ? verdict.captured(4).toInt() : verdict.captured(2).toInt();
            EXPECT_EQ(perhaps, sure + 128) << "one packet in flight";
            ASSERT_TRUE(sims[size_t(i)]->stop());
            const QByteArray flash = dumped(44 + i, "flash.bin");
            EXPECT_EQ(flash.left(sure), flashFile.left(sure)) << "written up to the sure end";
            const QByteArray inFlight = flash.mid(sure, perhaps - sure);
            EXPECT_TRUE(inFlight == flashFile.mid(sure, perhaps - sure) || inFlight == QByteArray(perhaps - sure, char(0xFF)))
                << "the packet in flight is written whole or not at all";
            EXPECT_EQ(flash.mid(perhaps), QByteArray(kFlashSize - perhaps, char(0xFF))) << "erased beyond it";
            EXPECT_EQ(dumped(44 + i, "xdata.bin").left(768), xdataFile.mid(0xF400, 768)) << "XDATA written";
        }
        sims.clear();
    }
}

// The board's loader goes away in the middle of the FLASH (an adapter pulled out): told once, with
// the step and what the memory holds.
TEST_F(LaserFlash, ALostDeviceEndsTheRunWithItsVerdict)
{
    LoaderSimProcess *sim = startSim(45);
    ASSERT_NE(sim, nullptr);
    QProcess process;
    start(process, QStringList{"--rate", "115200"} + imageArguments() + QStringList{"COM45"});
    QByteArray progress;
    QElapsedTimer clock;
    clock.start();
    while (!progress.contains("COM45: writing FLASH") && clock.elapsed() < kRunMs
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        progress += process.readAllStandardError();
    }
    ASSERT_TRUE(progress.contains("COM45: writing FLASH")) << progress.toStdString();
    sim->kill();
    const Result result = finish(process);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(matches(result.out, "^COM45: FAILED at writing FLASH, packet \\d+ of 256 .*: the device went away \\(check the cable and the adapter\\); XDATA "
                                    "written, FLASH erased.*: the board must be upgraded again \\([0-9.]+ s\\)\n$"))
        << result.out.toStdString();
}

// A program that reads the port without a lock would take the loader's answers: the board is
// refused before anything is sent, naming the program.
TEST_F(LaserFlash, APortOtherProgramsHaveOpenIsRefusedNamingThem)
{
    ASSERT_NE(startSim(47), nullptr);
    const DeviceReader cat(simDevice);
    ASSERT_TRUE(cat.open());
    const Result result = run(imageArguments() + QStringList{"COM47"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(matches(result.out, QStringLiteral("^COM47: FAILED at handshake: the port is open in other programs too: "
                                                   "pid %1 \\(cat\\) .*: nothing was sent; this run wrote nothing")
                                        .arg(cat.pid())))
        << result.out.toStdString();
}

// A PORT that is no serial device is called so, with the system's words in brackets.
TEST_F(LaserFlash, APortThatIsNoSerialDeviceIsCalledSo)
{
    const QString plain = dir.write(QStringLiteral("plain.txt"), "x");
    for (const QString &port : {QStringLiteral("/dev/null"), plain}) {
        SCOPED_TRACE(port.toStdString());
        const Result result = run(imageArguments() + QStringList{port});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(matches(result.out, QStringLiteral("^%1: FAILED: cannot open %1: not a serial device \\(.+\\); the board "
                                                       "was not touched\n$")
                                            .arg(QRegularExpression::escape(port))))
            << result.out.toStdString();
    }
}

// A loader on its port 0 runs at most 19200 baud: the rate asked for is left at auto with a note,
// and the upgrade goes on at the handshake's rate.
TEST_F(LaserFlash, ALoaderOnItsPort0GetsANoteAndTheUpgradeGoesOn)
{
    ASSERT_NE(startSim(46, {"--port", "0"}), nullptr);
    const QString onePage = dir.write(QStringLiteral("page.bin"), flashFile.left(1024));
    const Result result = run({"--rate", "115200", xdataPath, onePage, "COM46"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("COM46: note: the loader talks on its port 0"))) << result.err.toStdString();
    EXPECT_TRUE(matches(result.out, "^COM46: verified: ")) << result.out.toStdString();
}

// A refused image or a usage error ends with status 2 before any port is opened: nothing reaches
// the line.
TEST_F(LaserFlash, RefusedImagesAndUsageErrorsTouchNoPort)
{
    PtyPair line;
    const QString port = line.devicePath();
    dir.write(QStringLiteral("empty.bin"), QByteArray());
    QDir(dir.path()).mkpath(QStringLiteral("folder.bin"));
    const QString small = dir.write(QStringLiteral("small.bin"), pattern(1, 4));
    const QString shortXdata = dir.write(QStringLiteral("short.bin"), pattern(0x1000, 5));
    const struct {
        const char *name;
        QStringList arguments;
        const char *message; // on standard error, as a pattern
    } cases[] = {
        {"empty FLASH", {xdataPath, dir.file(QStringLiteral("empty.bin")), port}, "refused: FLASH image .*empty"},
        {"folder as FLASH", {xdataPath, dir.file(QStringLiteral("folder.bin")), port}, "refused: FLASH image .*not a file"},
        {"missing XDATA", {dir.file(QStringLiteral("none.bin")), flashPath, port}, "refused: XDATA image .*no such file"},
        {"XDATA ending before 0xF400", {shortXdata, flashPath, port}, "refused: XDATA image .*nothing from 0xf400 on"},
        {"1-byte FLASH", {xdataPath, small, port}, "refused: FLASH image .*: 1 byte, less than one 1024-byte page"},
        {"no port", {xdataPath, flashPath}, "expected XDATA, FLASH and at least one PORT"},
        {"rate not in the list", {"--rate", "12345", xdataPath, flashPath, port}, "--rate 12345 is not one of auto, 1200"},
        {"unknown option", {"--fast", xdataPath, flashPath, port}, "Unknown option 'fast'"},
        {"same port twice", {xdataPath, flashPath, port, port}, ".* and .* are the same device"},
        {"settings file missing", {"--settings", dir.file(QStringLiteral("none.ini")), xdataPath, flashPath, port},
         "--settings .*none.ini: no such file"},
        {"COM name with no device", {xdataPath, flashPath, "COM77"}, "COM77 names no device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(matches(result.err, QStringLiteral("^laserflash: ") + QString::fromUtf8(c.message)))
            << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        // One line of what is wrong; a mistyped command line adds where to read more, never the
        // whole help.
        const QStringList lines = result.err.trimmed().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 2) << result.err.toStdString();
        if (lines.size() == 2) {
            EXPECT_EQ(lines[1], QStringLiteral("Try 'laserflash --help' for more information."));
        }
        EXPECT_TRUE(line.read(1, 0).isEmpty()) << "a byte reached the line";
    }
}

TEST_F(LaserFlash, HelpNamesEveryOptionAndTheExitStatus)
{
    const Result result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char *text : {"Usage: laserflash [--rate BAUD] [--no-verify] [--crystal] [--settings FILE]", "XDATA", "FLASH",
                             "PORT", "Exit status: 0"})
        EXPECT_TRUE(result.out.contains(QLatin1String(text))) << text;
}

// Several boards at once, each with its own loader: every board gets its own line, and one that
// fails does not take the others with it.
TEST_F(LaserFlash, SeveralBoardsAtOnceEachGetTheirVerdict)
{
    const struct {
        const char *name;
        int boards;
        int corrupted; // the board whose loader stores a wrong byte (-1: none)
        int exitCode;
    } cases[] = {{"two boards, one fails", 2, 1, 1}, {"four boards", 4, -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ports;
        for (int i = 0; i < c.boards; ++i) {
            const int com = 50 + i;
            ASSERT_NE(startSim(com, i == c.corrupted ? QStringList{"--corrupt", "0x7FFF"} : QStringList()), nullptr);
            ports << QStringLiteral("COM%1").arg(com);
        }
        const Result result = run(QStringList{"--rate", "115200"} + imageArguments() + ports);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.boards) << result.out.toStdString();
        for (int i = 0; i < c.boards; ++i) {
            const QString expected = i == c.corrupted ? QStringLiteral(": FAILED at verifying FLASH.*first at address 0x7FFF")
                                                      : QStringLiteral(": verified: ");
            EXPECT_TRUE(matches(lines[i], QStringLiteral("^") + ports[i] + expected)) << lines[i].toStdString();
        }
        for (int i = 0; i < c.boards; ++i) {
            ASSERT_TRUE(sims[size_t(i)]->stop());
            if (i != c.corrupted) {
                EXPECT_EQ(dumped(50 + i, "flash.bin"), flashFile) << ports[i].toStdString();
            }
        }
        sims.clear();
    }
}

} // namespace
