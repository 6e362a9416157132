// The view beyond the buttons: the distance scale fitted to the data, the keys that move a
// paused view and zoom it, the scroll bar's page step, a loaded file that live data never join,
// and the readout while a file is shown.
#include "DistanceFit.h"
#include "StoreNodes.h"
#include "TimeFit.h"
#include "GraphImage.h"
#include "KVXDlg.h"
#include "LaserGraph.h"
#include "PausedWindowTest.h"
#include "LaserPackets.h"
#include "LogFile.h"
#include "SegmentTime.h"
#include "ZipArchive.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

LaserNode Node(int dist, int16_t kind = kDistanceNodeKind)
{
    LaserNode node{};
    node.kind = kind;
    node.dist = dist;
    return node;
}

// A road at road cm with a vehicle (at vehicle cm) over every tenth stretch of 50 nodes.
std::vector<LaserNode> Road(int count, int road, int vehicle)
{
    std::vector<LaserNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(Node((i / 50) % 10 == 3 ? vehicle : road));
    return nodes;
}

} // namespace

TEST(DistanceFit, TheFarEndOfTheMeasuredDistancesFillsTheShareOfThePlot)
{
    std::vector<LaserNode> road = Road(10000, 800, 600);
    EXPECT_EQ(distancefit::FarDistance(StoreOf(road), 0, int(road.size())), 800);
    EXPECT_FLOAT_EQ(distancefit::FitScale(StoreOf(road), 0, int(road.size()), 553, 0.001f, 10.0f), float(553 * 0.85 / 800));

    // Stray far echoes (a tenth of a percent), lost echoes, event records and records that are
    // not drawn do not stretch the scale.
    std::vector<LaserNode> noisy = road;
    for (size_t i = 0; i < noisy.size(); i += 1000)
        noisy[i] = Node(29000);
    for (size_t i = 5; i < noisy.size(); i += 7)
        noisy[i] = Node(0);
    noisy[11] = Node(20000, 230);
    noisy[12] = Node(20000, 5760);
    EXPECT_EQ(distancefit::FarDistance(StoreOf(noisy), 0, int(noisy.size())), 800);

    // Nothing measured: no fit.
    const std::vector<LaserNode> silent = {Node(0), Node(0), Node(50, 224)};
    EXPECT_EQ(distancefit::FarDistance(StoreOf(silent), 0, int(silent.size())), 0);
    EXPECT_EQ(distancefit::FitScale(StoreOf(silent), 0, int(silent.size()), 553, 0.001f, 10.0f), 0.0f);
    EXPECT_EQ(distancefit::FitScale(StoreOf(road), 0, 0, 553, 0.001f, 10.0f), 0.0f);

    // The scale stays within the bounds it is given.
    const std::vector<LaserNode> near = {Node(1), Node(2)};
    EXPECT_EQ(distancefit::FitScale(StoreOf(near), 0, 2, 553, 0.001f, 8.0f), 8.0f);
    const std::vector<LaserNode> far = {Node(2000000000)};
    EXPECT_EQ(distancefit::FitScale(StoreOf(far), 0, 1, 553, 0.01f, 8.0f), 0.01f);

    // A long run is sampled, and still finds its far end.
    std::vector<LaserNode> long_run = Road(1000000, 1200, 700);
    EXPECT_EQ(distancefit::FarDistance(StoreOf(long_run), 0, int(long_run.size())), 1200);
}

TEST(TimeFit, OneScreenSpansAboutTenSecondsAtTheNearestZoomLevel)
{
    struct Case {
        const char *name;
        double rate;
        int width;
        int zoom;
    } cases[] = {
        {"115200 baud, 1050 px: 38400 nodes, 36.6 a column", 3840, 1050, 5},
        {"115200 baud, 1850 px: 20.8 a column", 3840, 1850, 4},
        {"1382400 baud, 1050 px: 438.9 a column", 46080, 1050, 9},
        {"1382400 baud, 1850 px: 249.1 a column", 46080, 1850, 8},
        {"a slow line magnifies", 10, 1050, -3},
        {"kept within the most magnified level", 0.01, 1050, -6},
        {"kept within the least magnified level", 1e7, 1050, 10},
        {"no rate: the fallback", 0, 1050, 2},
        {"no plot: the fallback", 3840, 0, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(timefit::ZoomFor(c.rate, c.width, timefit::kFitSeconds, -6, 10, 2), c.zoom) << c.name;
    EXPECT_DOUBLE_EQ(timefit::LineNodeRate(115200), 3840.0);
    EXPECT_DOUBLE_EQ(timefit::LineNodeRate(1382400), 46080.0);
}

namespace {

class View : public PausedWindowTest {
protected:
    // Loads a raw stream file of count packets (distances from first on) as the user would;
    // the opened file fits the time span, and the view is then put at time zoom 0, where the
    // steps below are counted.
    void LoadFile(int count, int first = 500, int step = 0)
    {
        dir.write("run.000", PacketRun(count, first, step));
        dialogs.fileAnswers.push_back(dir.file("run.000"));
        window.btnOpenFileClick();
        window.SetTimeZoomTo(0);
    }

    // Triggers the window's command bound to a key, as the key press would.
    bool Press(const QKeySequence &key)
    {
        for (QAction *action : window.actions()) {
            if (action->shortcuts().contains(key)) {
                action->trigger();
                return true;
            }
        }
        return false;
    }
};

} // namespace

TEST_F(View, LoadingAFileFitsTheDistanceScale)
{
    LoadFile(5000, 800);
    ASSERT_EQ(window.nodes.count(), 5000);
    EXPECT_FLOAT_EQ(window.graph->distScale(0), float(553 * 0.85 / 800));

    // Zoomed by hand, then fitted again on request to the nodes in view.
    window.btnZoomDownDis1Click();
    EXPECT_NE(window.graph->distScale(0), float(553 * 0.85 / 800));
    ASSERT_TRUE(Press(QKeySequence(Qt::Key_F)));
    EXPECT_FLOAT_EQ(window.graph->distScale(0), float(553 * 0.85 / 800));
}

TEST_F(View, OpeningAFileFitsTheTimeSpanAndTFitsItAgain)
{
    // 115200 baud, the rate this program last used: 3840 nodes a second; on a 1050-pixel plot
    // ten seconds are 36.6 nodes a column, nearest zoom 5 (32 a column, 8.75 s).
    dir.write("run.000", PacketRun(100000, 800, 0));
    ASSERT_TRUE(window.OpenRecording(dir.file("run.000")));
    EXPECT_EQ(window.graph->timeZoom(), 5);
    EXPECT_EQ(window.viewWidth, 1050 * 32);
    EXPECT_EQ(window.panelText(1), QStringLiteral("5,0"));
    EXPECT_TRUE(window.scrlbrHisLog->isEnabled());
    EXPECT_EQ(window.scrlbrHisLog->pageStep(), 1050 * 32) << "the scroll bar follows the fitted width";
    EXPECT_EQ(window.graph->axisNote(), QStringLiteral("文件未记录时间：按 115200 baud 估算"))
        << "a file without times: counted at the window's rate, and said so";

    // The user's zoom, then the key T and the pop-up item fit again.
    QAction *item = window.pm1->findChild<QAction *>(QStringLiteral("mniFitTime"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    for (const auto &fit : std::vector<std::function<void()>>{[&] { ASSERT_TRUE(Press(QKeySequence(Qt::Key_T))); },
                                                              [&] { item->trigger(); }}) {
        window.ButtonTimeZoomUpClick();
        window.ButtonTimeZoomUpClick();
        ASSERT_EQ(window.graph->timeZoom(), 3);
        EXPECT_TRUE(window.timeZoomByUser);
        fit();
        EXPECT_EQ(window.graph->timeZoom(), 5);
        EXPECT_EQ(window.viewWidth, 1050 * 32);
        EXPECT_FALSE(window.timeZoomByUser) << "fitted again at the next start";
    }

    // At 1382400 baud the same file would be 46080 nodes a second: 10 s are 438.9 a column.
    window.baudRate = 1382400;
    dir.write("fast.000", PacketRun(600000, 800, 0));
    ASSERT_TRUE(window.OpenRecording(dir.file("fast.000")));
    EXPECT_EQ(window.graph->timeZoom(), 9);
}

namespace {

constexpr int64_t kRecordedAt = 1797477000000; // 2026-12-17 03:10:00 UTC

// A recording at 38,400 baud as the recorder makes it: 14 s of a full line (576 bytes, 192
// packets, every 150 ms), 5 s without bytes, then 5 s more; one entry.
QString RecordAt38400(const TempDir &dir)
{
    const QByteArray chunk = PacketRun(192, 700, 0);
    TLogFile log(dir.file("road"), 131072, 33554432, 20);
    int64_t now = kRecordedAt;
    for (int n = 0; n < 160; ++n) {
        now += n == 93 ? 150 + 5000 : 150;
        log.Write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()), {now, 38400});
    }
    log.Close();
    return dir.file("road.Zip");
}

} // namespace

TEST_F(View, ARecordingOpensInItsOwnTimeAndRateAfterASessionAtAnother)
{
    window.baudRate = 1382400; // the window's last session
    ASSERT_TRUE(window.OpenRecording(RecordAt38400(dir)));
    ASSERT_EQ(window.nodes.count(), 160 * 192);
    // 1280 nodes a second: ten seconds are 12.2 nodes a column on 1050 pixels, nearest zoom 4.
    EXPECT_EQ(window.graph->timeZoom(), 4);
    EXPECT_EQ(window.graph->axisNote(),
              QStringLiteral("开始 %1  38400 baud").arg(segmenttime::LocalText(kRecordedAt)));
    // Seconds from the entry's start; the first node after the pause 14 s + 5 s on, marked.
    EXPECT_EQ(window.graph->TimeLabel(0), QStringLiteral("0.00s  "));
    EXPECT_EQ(window.graph->TimeLabel(93 * 192 - 1), QStringLiteral("13.95s  "));
    EXPECT_EQ(window.graph->TimeLabel(93 * 192), QStringLiteral("18.95s  "));
    const auto gaps = window.nodes.times().GapsIn(0, window.nodes.count());
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_NEAR(gaps[0].gapMs, 5000, 1);
    // T fits the file's own rate again.
    window.ButtonTimeZoomDownClick();
    ASSERT_TRUE(Press(QKeySequence(Qt::Key_T)));
    EXPECT_EQ(window.graph->timeZoom(), 4);
}

TEST_F(View, ARecordingMadeBeforeTimesWereKeptOpensCountedAtTheWindowsRateAndSaysSo)
{
    const QByteArray bytes = PacketRun(30000, 900, 0);
    const QString archive = dir.file("old.Zip");
    ASSERT_TRUE(ziparchive::AddFile(archive, dir.write("old.000", bytes), QStringLiteral("old.000")));
    ASSERT_FALSE(ZipReader(archive).time(0)) << "made as before: no time in the entry";
    window.baudRate = 115200;
    ASSERT_TRUE(window.OpenRecording(archive));
    EXPECT_EQ(window.nodes.count(), 30000);
    EXPECT_EQ(window.panelText(4), archive + QStringLiteral(" , 0/1:old.000"));
    EXPECT_EQ(window.graph->axisNote(), QStringLiteral("文件未记录时间：按 115200 baud 估算"));
    EXPECT_EQ(window.graph->TimeLabel(3840), QStringLiteral("1.00s  "));
    EXPECT_TRUE(window.nodes.times().GapsIn(0, window.nodes.count()).empty());
}

TEST_F(View, KeysMoveAPausedViewByTenthsScreensAndToTheEnds)
{
    LoadFile(20000);
    ASSERT_EQ(window.viewWidth, 1050);
    EXPECT_EQ(window.scrlbrHisLog->pageStep(), 1050) << "a click in the trough moves one screen";
    EXPECT_EQ(window.scrlbrHisLog->singleStep(), 105);
    const int last = window.scrlbrHisLog->maximum() - 1;
    struct Step {
        Qt::Key key;
        int start;
    } steps[] = {
        {Qt::Key_PageDown, 1050}, {Qt::Key_PageDown, 2100}, {Qt::Key_Right, 2205}, {Qt::Key_Left, 2100},
        {Qt::Key_PageUp, 1050},   {Qt::Key_PageUp, 0},      {Qt::Key_PageUp, 0},   {Qt::Key_Left, 0},
        {Qt::Key_End, 20000 - 1050}, {Qt::Key_PageDown, last}, {Qt::Key_Home, 0},
    };
    for (const Step &step : steps) {
        ASSERT_TRUE(Press(QKeySequence(step.key))) << step.key;
        EXPECT_EQ(window.viewStart, step.start) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(window.panelText(2), QStringLiteral("%1/20000").arg(step.start));
    }

    // Not on the settings page, and not while the live view runs.
    window.nbMain->setCurrentIndex(1);
    Press(QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(window.viewStart, 0);
    window.nbMain->setCurrentIndex(0);
    window.showGraph = true;
    Press(QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(window.viewStart, 0);
}

TEST_F(View, KeysZoomTimeAndDistanceAndSpacePauses)
{
    LoadFile(5000);
    const float fitted = window.graph->distScale(0);
    const std::pair<QKeySequence, int> timeKeys[] = {
        {QKeySequence(Qt::Key_Plus), -1}, {QKeySequence(Qt::Key_Equal), -2}, {QKeySequence(Qt::Key_Minus), -1}};
    for (const auto &[key, zoom] : timeKeys) {
        ASSERT_TRUE(Press(key));
        EXPECT_EQ(window.graph->timeZoom(), zoom) << key.toString().toStdString();
        EXPECT_EQ(window.panelText(1), QStringLiteral("%1,0").arg(zoom));
    }
    ASSERT_TRUE(Press(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    EXPECT_FLOAT_EQ(window.graph->distScale(0), fitted / 0.9f);
    ASSERT_TRUE(Press(QKeySequence(Qt::CTRL | Qt::Key_Minus)));
    EXPECT_FLOAT_EQ(window.graph->distScale(0), fitted);
    EXPECT_EQ(window.graph->timeZoom(), -1) << "Ctrl with +/- leaves the time zoom";

    // Space is the pause button, and does nothing while the button is disabled (no port).
    ASSERT_TRUE(Press(QKeySequence(Qt::Key_Space)));
    EXPECT_FALSE(window.showGraph);
    window.btnPauseDisplay->setEnabled(true);
    Press(QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(window.showGraph);
}

TEST_F(View, ResumingAfterALoadedFileGoesBackToLiveData)
{
    LoadFile(3000);
    ASSERT_TRUE(window.fileShown);
    ASSERT_FALSE(window.showGraph);
    EXPECT_EQ(window.panelText(4), dir.file("run.000"));
    EXPECT_EQ(window.LabelGraphData->text(), QStringLiteral(" 历史数据：3000 个点（鼠标指向曲线显示该点距离）"));

    window.btnPauseDisplayClick();
    EXPECT_TRUE(window.showGraph);
    EXPECT_FALSE(window.fileShown);
    EXPECT_EQ(window.nodes.count(), 0) << "the file's nodes are gone, live nodes start afresh";
    EXPECT_EQ(window.panelText(4), QStringLiteral("No File Opened!"));
    EXPECT_FALSE(window.btnLogPrev->isEnabled());
    EXPECT_FALSE(window.btnLogNext->isEnabled());
    EXPECT_EQ(window.zipEntryCount, 0);
    EXPECT_TRUE(window.fitOnFirstData) << "the next live data fit the scale again";

    // Pausing and resuming live data keeps them.
    FillStore(window.nodes, 10);
    window.btnPauseDisplayClick();
    window.btnPauseDisplayClick();
    EXPECT_EQ(window.nodes.count(), 10);
}

TEST_F(View, TheReadoutOfAFileFollowsThePointerAndComesBackOffThePlot)
{
    LoadFile(3000, 400, 1);
    window.Image2MouseMove(31, 300);
    EXPECT_EQ(window.LabelGraphData->text(), QStringLiteral("距离:401cm 强度7") + QString(20, u' '));
    window.Image2MouseMove(5, 300); // off the plot
    EXPECT_EQ(window.LabelGraphData->text(), QStringLiteral(" 历史数据：3000 个点（鼠标指向曲线显示该点距离）"));
    EXPECT_EQ(window.pointerX, -1);
}
