// End to end: the simulated scanner streams at 1,382,400 baud in its overrun mode, where every
// byte the terminal cannot take when it is due is lost, as on a serial line without flow
// control; the window records it with small segments (set through LASERMON_RECORD_SIZES)
// through many roll-overs, past 60 entries in one archive. Nothing may be lost on the way, and
// the archives' entries in ring order are what the simulator sent after the port opened.
#include "EventLoop.h"
#include "FaultSupport.h"
#include "LiveWindow.h"
#include "ScannerSimProcess.h"
#include "UnzipTool.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 52;
constexpr int kStreamBytes = 3000000; // about 22 s of the line: some 90 segments

class RecordingOverrun : public LiveWindowTest {
protected:
    RecordingOverrun() : LiveWindowTest(49) { qputenv("LASERMON_RECORD_SIZES", "8192,24576"); }
    ~RecordingOverrun() override { qunsetenv("LASERMON_RECORD_SIZES"); }
};

} // namespace

TEST_F(RecordingOverrun, EveryByteSentAtTheFastestRateIsRecordedThroughManyRollOvers)
{
    window->btnComConnectClick(); // free the fixture's port
    ASSERT_EQ(window->port, nullptr);
    const QString sent = dir.file("sent.bin");
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                          {"--settings", settings(), "--com", QString::number(kCom), "--seed", "4", "--baud", "1382400",
                           "--overrun", "--bytes", QString::number(kStreamBytes), "--record", sent});
    ASSERT_FALSE(sim.waitReady(kCom).isEmpty());
    dialogs.modalAnswers.push_back(PickPort{kCom, QStringLiteral("1382400")});
    window->btnComConnectClick();
    ASSERT_NE(window->port, nullptr);
    dialogs.fileAnswers.push_back(dir.file("fast.Zip"));
    window->btnOpenSaveLogFileClick();
    ASSERT_NE(window->logWriter, nullptr);
    // The stream ends with the simulator's hang-up, which ends the recording when lost devices
    // are not waited for.
    window->pm1->findChild<QAction *>(QStringLiteral("mniAutoReconnect"))->setChecked(false);
    window->tmrComport->start(); // the live loop at its own pace

    // The simulator hangs up when done; the window then finishes the recording and closes.
    ASSERT_TRUE(pumpUntil([&] { return window->port == nullptr; }, 120000));
    ASSERT_EQ(window->logWriter, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sim.process().state() == QProcess::NotRunning; }, 30000));

    const QString report = QString::fromLocal8Bit(sim.process().readAllStandardError());
    const QRegularExpressionMatch lost = QRegularExpression(QStringLiteral("lost (\\d+) bytes")).match(report);
    ASSERT_TRUE(lost.hasMatch()) << report.toStdString();
    EXPECT_EQ(lost.captured(1).toLongLong(), 0) << report.toStdString();

    QByteArray recorded;
    QStringList names;
    QString why;
    ASSERT_TRUE(ReadRing(dir.file("fast"), 20, recorded, names, why)) << why.toStdString();
    EXPECT_GE(names.size(), 63) << "60 entries and at least 3 roll-overs after them";
    EXPECT_TRUE(unziptool::Test(dir.file("fast.Zip")));
    const QByteArray all = dir.read("sent.bin");
    ASSERT_GT(recorded.size(), kStreamBytes / 2);
    EXPECT_TRUE(all.endsWith(recorded)) << "recorded " << recorded.size() << " of " << all.size()
                                        << " bytes: not the end of what was sent";
}
