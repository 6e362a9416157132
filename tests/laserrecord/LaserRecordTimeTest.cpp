// A recording knows its time, end to end: laserrecord records the simulated scanner at 38,400
// baud for some seconds, and laserexport's CSV of the ring, given no rate, spans the wall time
// the recording took and starts its wall-clock column when the recording started.
#include "RecorderProcess.h"
#include "ScannerSimProcess.h"
#include "TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 63;
constexpr int kRecordMs = 6000;

// A node row of the CSV: its time_s and time_utc (ms since the epoch; -1 when empty or unread).
struct RowTime {
    double seconds = -1;
    int64_t utcMs = -1;
};

RowTime TimeOf(const QByteArray &row)
{
    const QList<QByteArray> cells = row.split(',');
    if (cells.size() != 12)
        return {};
    const QDateTime utc = QDateTime::fromString(QString::fromLatin1(cells[11]), Qt::ISODateWithMs);
    return {cells[1].toDouble(), utc.isValid() ? utc.toMSecsSinceEpoch() : -1};
}

} // namespace

TEST(LaserRecordTime, ExportOfA38400RecordingSpansItsWallTimeAndStartsAtItsStart)
{
    TempDir dir;
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                          {QStringLiteral("--settings"), dir.file(QStringLiteral("sim.ini")), QStringLiteral("--com"),
                           QString::number(kCom), QStringLiteral("--baud"), QStringLiteral("38400"),
                           QStringLiteral("--duration"), QStringLiteral("120")});
    const QString device = sim.waitReady(kCom);
    ASSERT_FALSE(device.isEmpty());

    const int64_t launched = QDateTime::currentMSecsSinceEpoch();
    Recorder recorder({QStringLiteral("--baud"), QStringLiteral("38400"), device, dir.file(QStringLiteral("road.Zip"))});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("laserrecord: recording"))) << recorder.errors().toStdString();
    const int64_t recording = QDateTime::currentMSecsSinceEpoch();
    // The recording's length is what is measured here: nothing to wait for but the clock.
    QThread::msleep(kRecordMs);
    const int64_t stopped = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(recorder.stop(SIGTERM), 0) << recorder.errors().toStdString();

    QProcess exporter;
    exporter.start(QStringLiteral(LASEREXPORT),
                   {QStringLiteral("--csv"), QStringLiteral("--ring"), dir.file(QStringLiteral("road")),
                    dir.file(QStringLiteral("road.csv"))});
    ASSERT_TRUE(exporter.waitForFinished(kWaitMs));
    const QString said = QString::fromLocal8Bit(exporter.readAllStandardError());
    ASSERT_EQ(exporter.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("without times"))) << said.toStdString();

    QFile csv(dir.file(QStringLiteral("road.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    // 38,400 baud carries 1280 packets a second: seconds of them, not a few hundred.
    ASSERT_GT(rows.size(), 1280 * (kRecordMs / 1000) / 2);
    const RowTime first = TimeOf(rows[1]);
    const RowTime last = TimeOf(rows.last());
    EXPECT_GE(first.utcMs, 0) << rows[1].toStdString();
    EXPECT_GE(last.utcMs, 0) << rows.last().toStdString();
    EXPECT_NEAR(first.seconds, 0.0, 0.01) << "time 0 is the first byte; the first node starts within a packet of it";

    // The bytes flowed from about when the recorder said it was recording until it was stopped.
    // Bounds are generous for a busy machine, but far from what a wrong rate gives (115,200
    // would make the span a third of the wall time).
    const double wall = (stopped - recording) / 1000.0;
    const double span = last.seconds - first.seconds;
    EXPECT_NEAR(span, wall, 0.1 * wall) << "export span " << span << " s, recorded for " << wall << " s";
    EXPECT_NEAR(double(last.utcMs - first.utcMs) / 1000.0, span, 0.002) << "time_utc runs with time_s";
    EXPECT_GE(first.utcMs, launched - 50) << "no node before the recorder was launched";
    EXPECT_LE(first.utcMs, recording + 1000) << "the first node within a second of the start";
    EXPECT_LE(last.utcMs, stopped + 2000);
}
