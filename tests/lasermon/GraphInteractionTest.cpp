// The main window's graph interaction: the time zoom buttons with their limits and panel text,
// the distance zoom buttons, dragging the view with its truncation and bounds, the readout under
// the pointer, the pop-up menu's hot spot and the wheel that acts on every fifth event.
#include "GraphImage.h"
#include "KVXDlg.h"
#include "LaserGraph.h"
#include "PausedWindowTest.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

class GraphView : public PausedWindowTest {
protected:
    // count nodes with dist 1000 + index, then the history scroll bar set up for them.
    void Load(int count, int viewStart = 0)
    {
        window.nodes.Clear();
        for (int i = 0; i < count; ++i)
            window.nodes.Set(i, LaserNode{0, 0, 7, 1000 + i, 0, 0, 0});
        window.viewStart = viewStart;
        window.UpdateHisLogScroll();
    }

    void SetZoom(int zoom)
    {
        window.SetTimeZoomTo(zoom);
    }

    QString Readout() const { return window.LabelGraphData->text(); }
    static QString ReadoutOf(int dist, int kind)
    {
        return QStringLiteral("距离:%1cm 强度%2").arg(dist).arg(kind) + QString(20, u' ');
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, int x, int y)
    {
        const QPointF at(x, y);
        QMouseEvent event(type, at, window.Image2->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(window.Image2, &event);
    }

    QPoint OnPlot(int x = 500, int y = 300) const { return window.Image2->mapToGlobal(QPoint(x, y)); }
};

} // namespace

TEST_F(GraphView, TimeZoomButtonsStopAtMinus6And10)
{
    EXPECT_TRUE(window.ButtonTimeZoomUp->isEnabled());
    EXPECT_TRUE(window.ButtonTimeZoomDown->isEnabled());
    for (int i = 1; i <= 6; ++i) {
        window.ButtonTimeZoomUp->click();
        EXPECT_EQ(window.graph->timeZoom(), -i);
        EXPECT_EQ(window.viewWidth, 1050 >> i);
        EXPECT_EQ(window.ButtonTimeZoomUp->isEnabled(), i < 6) << "after " << i << " clicks";
    }
    EXPECT_EQ(window.panelText(1), "-6,0");
    EXPECT_EQ(window.viewWidth, 16);
    window.ButtonTimeZoomUpClick(); // the handler itself holds the limit too
    EXPECT_EQ(window.graph->timeZoom(), -6);
    EXPECT_EQ(window.viewWidth, 16);
    EXPECT_FALSE(window.ButtonTimeZoomUp->isEnabled());

    window.ButtonTimeZoomDown->click();
    EXPECT_EQ(window.graph->timeZoom(), -5);
    EXPECT_TRUE(window.ButtonTimeZoomUp->isEnabled());
    EXPECT_EQ(window.panelText(1), "-5,0");

    for (int z = -4; z <= 10; ++z) {
        window.ButtonTimeZoomDown->click();
        EXPECT_EQ(window.graph->timeZoom(), z);
        EXPECT_EQ(window.ButtonTimeZoomDown->isEnabled(), z < 10) << "at " << z;
    }
    EXPECT_EQ(window.panelText(1), "10,0");
    EXPECT_EQ(window.viewWidth, 1075200);
    window.ButtonTimeZoomDownClick();
    EXPECT_EQ(window.graph->timeZoom(), 10);

    window.ButtonTimeZoomUp->click();
    EXPECT_EQ(window.graph->timeZoom(), 9);
    EXPECT_TRUE(window.ButtonTimeZoomDown->isEnabled());
    EXPECT_EQ(window.panelText(1), "9,0");
}

TEST_F(GraphView, ZoomKeepsTheLeftEdgeUnlessShrinkingPullsItBack)
{
    Load(5000, 4000);
    window.ButtonTimeZoomUp->click(); // 525 nodes wide: the scroll range grows, the view stays
    EXPECT_EQ(window.viewStart, 4000);
    EXPECT_EQ(window.panelText(2), "4000/5000");
    window.ButtonTimeZoomDown->click();
    EXPECT_EQ(window.viewStart, 4000) << "range 5000 - 131 * 7 = 4083 still holds it";
    window.ButtonTimeZoomDown->click(); // 2100 wide: range 5000 - 262 * 7 = 3166
    EXPECT_EQ(window.viewStart, 3165);
    EXPECT_EQ(window.panelText(2), "3165/5000") << "drawn after the pull-back";
}

TEST_F(GraphView, DistanceButtonsZoomStripZeroAndRedraw)
{
    Load(2000);
    GraphImage &screen = *window.Image2;
    const auto black = [&](int x, int y) { return screen.canvas().pixel(x, y) == 0xFF000000; };
    // Node 5 (1005 cm) is taller than the plot at scale 1; at 0.9 and 0.81 it is 904 and 814 px.
    window.btnZoomDownDis1->click();
    EXPECT_FLOAT_EQ(window.graph->distScale(0), 0.9f);
    window.btnZoomDownDis1->click();
    window.btnZoomDownDis1->click();
    window.btnZoomDownDis1->click(); // 0.6561: 659 px, still clipped
    window.btnZoomDownDis1->click(); // 0.59049: 593 px
    window.btnZoomDownDis1->click(); // 0.531441: 534 px, top at row 19
    EXPECT_FALSE(black(30 + 5, 20 + 18));
    EXPECT_TRUE(black(30 + 5, 20 + 19));
    window.btnZoomUpDis1->click(); // 0.59049 again: clipped at row 1
    EXPECT_NEAR(window.graph->distScale(0), 0.59049, 1e-6);
    EXPECT_TRUE(black(30 + 5, 20 + 18));
}

TEST_F(GraphView, PixelsToNodesTruncatesTowardZero)
{
    struct Case {
        int zoom, from, to, nodes;
    } cases[] = {
        {0, 100, 90, -10}, {3, 100, 90, -80}, {3, 90, 100, 80}, {10, 0, 1, 1024},
        {-6, 0, 63, 0},    {-6, 63, 0, 0},    {-6, 0, 64, 1},   {-6, 164, 0, -2}, {-2, 7, 0, -1},
    };
    for (const Case &c : cases) {
        window.SetTimeZoomTo(c.zoom);
        EXPECT_EQ(window.PixelsToNodes(c.from, c.to), c.nodes) << c.from << " to " << c.to << " at " << c.zoom;
    }
}

TEST_F(GraphView, DragMovesTheViewWithinItsBounds)
{
    struct Case {
        const char *name;
        int zoom, count, start;
        std::vector<int> xs; // press at the first, move through the rest
        int expected;
    } cases[] = {
        {"10 px left at zoom 3 is 80 nodes on", 3, 20000, 1000, {500, 490}, 1080},
        {"right moves toward older nodes", 0, 5000, 1000, {500, 530, 560}, 940},
        {"steps under 64 px at zoom -6 do nothing", -6, 5000, 100, {500, 510, 520, 530, 540, 550, 560, 570}, 100},
        {"one 64 px step at zoom -6 is one node", -6, 5000, 100, {500, 564}, 99},
        {"stops at 0", 0, 5000, 10, {500, 600}, 0},
        {"all nodes in view: back to 0", 0, 600, 300, {500, 490}, 0},
        {"stops below the scroll range", 0, 5000, 4000, {700, 500}, 4082}, // range 5000 - 131 * 7
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetZoom(c.zoom);
        Load(c.count, c.start);
        window.Image2MouseDown(Qt::LeftButton, c.xs[0], 300);
        for (size_t i = 1; i < c.xs.size(); ++i)
            window.Image2MouseMove(c.xs[i], 300);
        window.Image2MouseUp();
        EXPECT_EQ(window.viewStart, c.expected);
        EXPECT_EQ(window.scrlbrHisLog->value(), c.expected);
        EXPECT_EQ(window.panelText(2), QStringLiteral("%1/%2").arg(c.expected).arg(c.count));
    }
}

TEST_F(GraphView, DragEndsOffThePlotOverAnotherStripOrOnRelease)
{
    Load(5000, 1000);
    window.Image2MouseDown(Qt::LeftButton, 10, 300); // left of the plot
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.dragStrip, 0);
    window.Image2MouseMove(490, 300);
    EXPECT_EQ(window.viewStart, 1000);

    window.Image2MouseDown(Qt::LeftButton, 500, 300);
    EXPECT_TRUE(window.dragging);
    EXPECT_EQ(window.dragStrip, 1);
    window.Image2MouseDown(Qt::RightButton, 500, 300); // a right press leaves the drag alone
    EXPECT_TRUE(window.dragging);
    window.Image2MouseMove(500, 600); // below the plot
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.dragStrip, 0);
    window.Image2MouseMove(490, 300);
    EXPECT_EQ(window.viewStart, 1000) << "moves after the drag ended only read out";

    window.graph->SetLayout(2, 1100, 636); // strips at 20 and 306, 266 high
    window.Image2MouseDown(Qt::LeftButton, 500, 100);
    window.Image2MouseMove(500, 400); // over strip 2
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.viewStart, 1000);

    window.Image2MouseDown(Qt::LeftButton, 500, 100);
    window.Image2MouseUp();
    EXPECT_FALSE(window.dragging);
    EXPECT_EQ(window.dragStrip, 0);
}

TEST_F(GraphView, MouseEventsOfTheGraphImageReachTheHandlers)
{
    Load(5000, 1000);
    Mouse(QEvent::MouseMove, Qt::NoButton, 31, 300);
    EXPECT_EQ(Readout(), ReadoutOf(2001, 7)) << "the readout follows the pointer without a button";
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 500, 300);
    Mouse(QEvent::MouseMove, Qt::LeftButton, 450, 300);
    EXPECT_EQ(window.viewStart, 1050);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 450, 300);
    EXPECT_FALSE(window.dragging);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, 20, 50);
    EXPECT_TRUE(window.pm1->isVisible());
    window.pm1->hide();
}

TEST_F(GraphView, ReadoutShowsTheNodeUnderThePointer)
{
    struct Case {
        int zoom, start, x;
        int node; // -1: the readout is left as it was
    } cases[] = {
        {0, 100, 31, 101}, {0, 100, 30, -1}, {2, 100, 35, 120}, {-6, 100, 93, 100}, {-6, 100, 94, 101},
        {0, 4500, 1000, 4999}, // right of the last node: the last node
        {3, 0, 1079, 4999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " start " << c.start << " x " << c.x);
        SetZoom(c.zoom);
        Load(5000, c.start);
        window.LabelGraphData->setText("before");
        window.Image2MouseMove(c.x, 300);
        EXPECT_EQ(Readout(), c.node < 0 ? QStringLiteral("before") : ReadoutOf(1000 + c.node, 7));
    }

    LaserNode signedKind = window.nodes[4999];
    signedKind.kind = -3; // a kind reads as signed
    window.nodes.Set(4999, signedKind);
    window.Image2MouseMove(1079, 300);
    EXPECT_EQ(Readout(), ReadoutOf(5999, -3));

    window.nodes.Clear();
    window.LabelGraphData->setText("before");
    window.Image2MouseMove(500, 300);
    EXPECT_EQ(Readout(), "before");
}

// An event record under the pointer (or within the pixel column after the node under it) adds
// its code and fields to the readout, whose own text stays; the corner figures and status
// panel 1 say in a tooltip what they are.
TEST_F(GraphView, ReadoutAddsTheFieldsOfAnEventAndTheFiguresExplainThemselves)
{
    const auto loadWithEvent = [this](int start) {
        Load(5000, start);
        // "#CARTF4,5,7,8,9": f2 and f4 kept swapped
        window.nodes.Set(2000, LaserNode{0, 0, 244, 5, 7, 9, 8});
    };
    struct Case {
        int zoom, start, x;
        QString extra;
    } cases[] = {
        {0, 1500, 30 + 500, QStringLiteral("事件 F4：5, 7, 8, 9")},
        {0, 1500, 30 + 499, QString()},
        {2, 100, 30 + 475, QStringLiteral("事件 F4：5, 7, 8, 9")}, // nodes 2000..2003 in one column
        {2, 100, 30 + 476, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " x " << c.x);
        SetZoom(c.zoom);
        loadWithEvent(c.start);
        window.Image2MouseMove(c.x, 300);
        const int node = c.start + ((c.x - 30) << c.zoom);
        EXPECT_EQ(Readout(), ReadoutOf(window.nodes[node].dist, window.nodes[node].kind) + c.extra);
    }

    SetZoom(0);
    window.Image2MouseMove(30 + 12, 20 + 15); // on the corner figures
    EXPECT_TRUE(window.Image2->toolTip().contains(QStringLiteral("时间缩放级别"))) << window.Image2->toolTip().toStdString();
    EXPECT_TRUE(window.Image2->toolTip().contains(QStringLiteral("距离比例")));
    window.Image2MouseMove(500, 300);
    EXPECT_TRUE(window.Image2->toolTip().isEmpty());
    EXPECT_TRUE(window.statusPanels[1]->toolTip().contains(QStringLiteral("时间缩放级别")));
    EXPECT_EQ(window.panelText(1), "0,0") << "the panel's own text stays";
}

TEST_F(GraphView, RightClickAnywhereOnTheGraphOpensThePopUpMenu)
{
    window.Image2->resize(1100, 636);
    // The corner of the original form, the plot, its axes and margins.
    const std::pair<int, int> cases[] = {{20, 50}, {39, 99}, {20, 150}, {40, 50}, {500, 300}, {1090, 630}, {5, 620}};
    for (const auto &[x, y] : cases) {
        window.Image2MouseDown(Qt::RightButton, x, y);
        EXPECT_TRUE(window.pm1->isVisible()) << x << "," << y;
        window.pm1->hide();
    }
    window.Image2MouseDown(Qt::LeftButton, 20, 50);
    EXPECT_FALSE(window.pm1->isVisible());
}

TEST_F(GraphView, EveryWheelNotchZoomsTheDistance)
{
    Load(2000);
    window.FormMouseWheelDown(OnPlot());
    EXPECT_FLOAT_EQ(window.graph->distScale(0), 1.0f / 0.9f);
    window.FormMouseWheelUp(OnPlot());
    EXPECT_FLOAT_EQ(window.graph->distScale(0), 1.0f);
    window.FormMouseWheelDown(OnPlot(10, 300)); // off every plot: nothing
    EXPECT_FLOAT_EQ(window.graph->distScale(0), 1.0f);
}

TEST_F(GraphView, FormWheelEventsZoomTheStripUnderThePointer)
{
    // Wheel events that no control takes reach the form; it finds the strip from the screen
    // position and leaves the event unaccepted.
    window.graph->SetLayout(2, 1100, 636);
    const auto wheel = [&](int dy) {
        const QPointF at = window.Image2->mapToGlobal(QPointF(500, 400)); // strip 2
        QWheelEvent event(QPointF(1, 1), at, QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&window, &event);
        EXPECT_FALSE(event.isAccepted());
    };
    wheel(-120);
    EXPECT_EQ(window.graph->distScale(0), 1.0f);
    EXPECT_FLOAT_EQ(window.graph->distScale(1), 1.0f / 0.9f);
    wheel(240); // two notches in one event
    EXPECT_FLOAT_EQ(window.graph->distScale(1), 0.9f);
    // A fine wheel's small steps add up to notches.
    for (int i = 0; i < 3; ++i)
        wheel(-40);
    EXPECT_FLOAT_EQ(window.graph->distScale(1), 1.0f);
    wheel(-40);
    EXPECT_FLOAT_EQ(window.graph->distScale(1), 1.0f);
    wheel(-80);
    EXPECT_FLOAT_EQ(window.graph->distScale(1), 1.0f / 0.9f);
}
