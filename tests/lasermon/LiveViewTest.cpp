// The live view's logic that needs no serial line: the running average, the status bar's
// panels and double-click actions, the pause button and the history scroll bar's state.
#include "BuildInfo.h"
#include "KVXDlg.h"
#include "StoreNodes.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class LiveView : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedDialogs dialogs; // the port dialog at start is cancelled: no port
    TfrmKVX window{dir.file("lasermon.ini")};
};

// Double-clicks the status bar panel's label at x pixels from its left edge, as the mouse does:
// a press, a release, then the double-click.
void doubleClickPanel(TfrmKVX &window, int panel, int x)
{
    QLabel *label = window.statusPanels[size_t(panel)];
    const QPointF at(x, label->height() / 2);
    const QPointF global = label->mapToGlobal(at);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

} // namespace

TEST_F(LiveView, RunningAverageGivesOneResultEverySumCountPlusOneNodes)
{
    struct Case {
        const char *name;
        int sumCount;
        std::vector<std::pair<int, int>> nodes; // dist, energy
        std::vector<int> distances;             // curDistance after each node
        int energy;                             // curEnergy at the end
    } cases[] = {
        {"zero not counted", 2, {{100, 7}, {0, 7}, {200, 7}}, {0, 0, 150}, 7},
        {"all zero gives zero", 2, {{300, 7}, {300, 7}, {300, 7}, {0, 7}, {0, 7}, {0, 7}}, {0, 0, 300, 300, 300, 0}, 0},
        {"energy averaged over valid nodes", 2, {{10, 240}, {20, 7}, {30, 7}}, {0, 0, 20}, 84},
        {"sumCount 1 follows each node", 1, {{100, 7}, {0, 5}, {250, 9}}, {100, 0, 250}, 9},
        {"sumCount 0 follows each node", 0, {{42, 7}}, {42}, 7},
        {"sumCount 3: every fourth node", 3, {{4, 7}, {8, 7}, {12, 7}, {16, 7}, {1, 7}}, {0, 0, 0, 10, 10}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmKVX fresh(dir.file("lasermon.ini"));
        fresh.sumCount = c.sumCount;
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            fresh.FeedAverage(c.nodes[i].first, c.nodes[i].second);
            EXPECT_EQ(fresh.curDistance, c.distances[i]) << "after node " << i;
        }
        EXPECT_EQ(fresh.curEnergy, c.energy);
    }
}

TEST(LiveViewSettings, SumCountBeyondTheSixteenBitCountersIsClampedSoTheReadoutKeepsComing)
{
    // The counters of the running average are 16-bit: one result takes sumCount + 1 nodes, all
    // of which may be valid, so sumCount can be at most 65534.
    const std::pair<const char *, int> cases[] = {{"65534", 65534}, {"65535", 65534}, {"65536", 65534},
                                                  {"2147483647", 65534}, {"-3", 0}};
    for (const auto &[setting, expected] : cases) {
        SCOPED_TRACE(setting);
        TempDir dir;
        ScriptedDialogs dialogs;
        TfrmKVX window(dir.write("lasermon.ini", QByteArray("[Main]\r\nSumCount=") + setting + "\r\n"));
        EXPECT_EQ(window.sumCount, expected);
        int fed = 0;
        while (window.curDistance == 0 && fed < 200000) {
            window.FeedAverage(100, 7);
            ++fed;
        }
        EXPECT_EQ(window.curDistance, 100);
        EXPECT_EQ(fed, expected < 2 ? 1 : expected + 1);
    }
}

TEST_F(LiveView, PanelAtSumsTheWidths)
{
    // Running sums of the widths: 100 160 310 460 810 1000 1060 1078 1158 1208.
    const std::pair<int, int> cases[] = {{0, 0},     {99, 0},    {100, 1},   {159, 1},   {160, 2},   {999, 5},
                                         {1000, 6},  {1059, 6},  {1060, 7},  {1077, 7},  {1078, 8},  {1157, 8},
                                         {1158, 9},  {1207, 9},  {5000, 9}};
    for (const auto &[x, panel] : cases)
        EXPECT_EQ(window.PanelAt(x), panel) << "x " << x;
}

TEST_F(LiveView, DoubleClickOnBuildAndFormatPanels)
{
    window.show(); // the panels laid out side by side in the status bar
    // The date the program was built (not this test: the two may be compiled on either side of midnight).
    const QString about = QStringLiteral("编译日期：") + buildinfo::date();
    const QString format3 = QStringLiteral("3个字节格式");
    struct Case {
        int panel;
        int x;           // from the label's left edge
        QString message; // empty: nothing shown
    } cases[] = {
        {6, 2, about}, {6, 56, about}, {7, 2, format3}, {7, 15, format3}, {0, 5, {}},
        {5, 180, {}},  {8, 2, {}},     {9, 40, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "panel " << c.panel << " at " << c.x);
        const qsizetype before = dialogs.messages().size();
        doubleClickPanel(window, c.panel, c.x);
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialogs.messages().size(), before);
        } else {
            ASSERT_EQ(dialogs.messages().size(), before + 1);
            EXPECT_TRUE(dialogs.messages().last().contains(c.message)) << dialogs.messages().last().toStdString();
        }
    }
    EXPECT_TRUE(dialogs.messages().first().contains("lasermon 9.25"));
    EXPECT_TRUE(dialogs.messages().first().contains(QStringLiteral("编译时间：")));

    window.dataFormat = 5;
    doubleClickPanel(window, 7, 2);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("未知的数据格式"));
}

TEST_F(LiveView, PauseButtonShowsTheStateItSwitchesTo)
{
    window.btnPauseDisplayClick();
    EXPECT_TRUE(window.showGraph);
    EXPECT_EQ(window.btnPauseDisplay->text(), QStringLiteral("暂停"));
    EXPECT_EQ(window.btnPauseDisplay->toolTip(), QStringLiteral("停止图像"));
    EXPECT_TRUE(window.btnResetBase->isEnabled());
    window.btnPauseDisplayClick();
    EXPECT_FALSE(window.showGraph);
    EXPECT_EQ(window.btnPauseDisplay->text(), QStringLiteral("开始"));
    EXPECT_EQ(window.btnPauseDisplay->toolTip(), QStringLiteral("显示图像"));
    EXPECT_FALSE(window.btnResetBase->isEnabled());
}

TEST_F(LiveView, HistoryScrollBarFollowsTheFrozenNodeArray)
{
    struct Case {
        const char *name;
        bool showGraph;
        int nodeCount, viewWidth, viewStart;
        bool enabled;
        int maximum, position, viewStartAfter;
    } cases[] = {
        {"live view", true, 5000, 1000, 4000, false, -1, 0, 4000},
        {"more nodes than the view", false, 5000, 1000, 100, true, 5000 - 125 * 7, 100, 100},
        {"view start past the range end", false, 5000, 1000, 4900, true, 4125, 4124, 4124},
        {"all nodes fit", false, 800, 1000, 0, false, 1000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.showGraph = c.showGraph;
        FillStore(window.nodes, c.nodeCount);
        window.viewWidth = c.viewWidth;
        window.viewStart = c.viewStart;
        window.UpdateHisLogScroll();
        EXPECT_EQ(window.scrlbrHisLog->isEnabled(), c.enabled);
        if (c.maximum >= 0) {
            EXPECT_EQ(window.scrlbrHisLog->maximum(), c.maximum);
        }
        EXPECT_EQ(window.scrlbrHisLog->value(), c.position);
        EXPECT_EQ(window.viewStart, c.viewStartAfter);
        EXPECT_TRUE(window.hisLogScrollReady);
    }
}
