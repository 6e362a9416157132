// The graph renderer, checked on the pixels it leaves on the screen surface: layout, axes and
// ticks, the distance columns with their bottom band, top clip and red zero ticks, the column
// rule under time zoom, records that are not drawn, the grid, the scale caption and time-axis
// labels, the error text without a bitmap, and the distance scale's bounds.
#include "GraphImage.h"
#include "LaserGraph.h"
#include "StoreNodes.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kFace = GraphImage::kButtonFace;
constexpr QRgb kGrey = TLaserGraph::kRangeGrey;

LaserNode Node(int dist, int16_t kind = 7)
{
    LaserNode node{};
    node.laser = 1;
    node.kind = kind;
    node.dist = dist;
    return node;
}

std::vector<LaserNode> Distances(std::initializer_list<int> dists)
{
    std::vector<LaserNode> nodes;
    for (int d : dists)
        nodes.push_back(Node(d));
    return nodes;
}

// Plot columns from here on are clear of the scale caption at (10, 10).
constexpr int kClear = 100;

// Nodes of 100 cm that fill the plot columns left of kClear at the given time zoom.
std::vector<LaserNode> Lead(int zoom)
{
    const int count = zoom >= 0 ? kClear << zoom : kClear >> -zoom;
    return std::vector<LaserNode>(size_t(count), Node(100));
}

// A text label drawn alone, as the renderer's own labels must look.
QImage LabelImage(const QString &text)
{
    QImage image(8 * int(text.size()), 20, QImage::Format_RGB32);
    QPainter painter(&image);
    TLaserGraph::TextLabel(painter, 0, 0, text, Qt::black, QColor::fromRgb(kFace));
    return image;
}

// A 1100 x 636 screen with one strip: the plot is 1050 x 553 at (30, 20).
class Graph : public ::testing::Test {
protected:
    GraphImage screen;
    TLaserGraph graph{&screen, 2};

    void SetUp() override { graph.SetLayout(1, 1100, 636); }

    int H() const { return graph.plotHeight(); }
    QRgb Screen(int x, int y) const { return screen.canvas().pixel(x, y); }
    // A pixel of strip s, in plot coordinates.
    QRgb Plot(int x, int y, int s = 0) const { return Screen(graph.GetPlotLeft() + x, graph.stripTop(s) + y); }
    bool GridRow(int y) const { return y < H() && (H() - y) % 100 == 0; }

    void Draw(const std::vector<LaserNode> &nodes, int firstIndex = 0)
    {
        graph.Draw(nodes.data(), firstIndex, int(nodes.size()));
    }

    // Column x of strip s shows a black column from row top down to the bottom row, the blue
    // grid across it and the background above it (row 0 is the frame), from row `from` on.
    ::testing::AssertionResult Column(int x, int top, int s = 0, int from = 1) const
    {
        for (int y = from; y < H(); ++y) {
            const QRgb expected = GridRow(y) ? kBlue : y >= top ? kBlack : kFace;
            if (Plot(x, y, s) != expected)
                return ::testing::AssertionFailure() << "column " << x << " row " << y << ": " << std::hex
                                                     << Plot(x, y, s) << " expected " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    // Column x covers many nodes: grey from row farTop, black from row nearTop down, the red
    // tick over the bottom six rows when an echo was lost among them; from row `from` on.
    ::testing::AssertionResult Range(int x, int farTop, int nearTop, bool lostEcho = false, int from = 1) const
    {
        for (int y = from; y < H(); ++y) {
            QRgb expected = y >= nearTop ? kBlack : y >= farTop ? kGrey : kFace;
            if (GridRow(y))
                expected = kBlue;
            else if (lostEcho && y >= H() - 6)
                expected = kRed;
            if (Plot(x, y) != expected)
                return ::testing::AssertionFailure() << "column " << x << " row " << y << ": " << std::hex
                                                     << Plot(x, y) << " expected " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    // Column x shows only the red tick over the bottom six rows.
    ::testing::AssertionResult RedTick(int x) const
    {
        for (int y = 1; y < H(); ++y) {
            const QRgb expected = GridRow(y) ? kBlue : y >= H() - 6 ? kRed : kFace;
            if (Plot(x, y) != expected)
                return ::testing::AssertionFailure() << "column " << x << " row " << y << ": " << std::hex
                                                     << Plot(x, y) << " expected " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    // Column x is left empty: background with the grid, the frame's bottom row below.
    ::testing::AssertionResult Empty(int x) const
    {
        for (int y = 1; y < H() - 1; ++y) {
            const QRgb expected = GridRow(y) ? kBlue : kFace;
            if (Plot(x, y) != expected)
                return ::testing::AssertionFailure() << "column " << x << " row " << y << ": " << std::hex
                                                     << Plot(x, y) << " expected " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    bool LabelShown(int x, int y, const QString &text) const
    {
        const QImage expected = LabelImage(text);
        return screen.canvas().copy(x, y, expected.width(), expected.height()) == expected;
    }
};

} // namespace

TEST_F(Graph, LayoutOfOneStripOn1100By636)
{
    EXPECT_EQ(graph.plotWidth(), 1050);
    EXPECT_EQ(graph.plotHeight(), 553);
    EXPECT_EQ(graph.GetPlotLeft(), 30);
    EXPECT_EQ(graph.stripTop(0), 20);

    // Eleven ticks of pen width 3 at x = 30 .. 1030, rows 610 .. 613, clear of the axis.
    for (int x = 30; x <= 1030; x += 100) {
        SCOPED_TRACE(x);
        for (int y = 610; y <= 613; ++y)
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_EQ(Screen(x + dx, y), kBlack) << "at " << x + dx << "," << y;
        EXPECT_EQ(Screen(x, 609), kFace);
        EXPECT_EQ(Screen(x, 614), kFace);
        EXPECT_EQ(Screen(x - 2, 611), kFace);
        EXPECT_EQ(Screen(x + 2, 611), kFace);
    }
    EXPECT_EQ(Screen(1130, 611), kFace) << "no tick right of the plot";

    // Axes of pen width 3: the horizontal one on rows 615 .. 617 from x 10 to 1080, the
    // vertical one on columns 9 .. 11 from y 10 down to the horizontal one.
    for (int y = 615; y <= 617; ++y) {
        EXPECT_EQ(Screen(10, y), kBlack);
        EXPECT_EQ(Screen(1080, y), kBlack);
        EXPECT_EQ(Screen(1081, y), kFace);
    }
    EXPECT_EQ(Screen(500, 614), kFace);
    EXPECT_EQ(Screen(500, 618), kFace);
    for (int x = 9; x <= 11; ++x) {
        EXPECT_EQ(Screen(x, 10), kBlack);
        EXPECT_EQ(Screen(x, 400), kBlack);
    }
    EXPECT_EQ(Screen(10, 9), kFace);
    EXPECT_EQ(Screen(8, 400), kFace);
    EXPECT_EQ(Screen(12, 400), kFace);
}

TEST_F(Graph, LayoutNumbers)
{
    struct Case {
        int strips, width, height;
        int plotWidth, plotHeight, stripCount, secondTop;
    } cases[] = {
        {1, 1100, 636, 1050, 553, 1, -1},
        {2, 1100, 636, 1050, 266, 2, 306}, // (636 - 103) / 2 per strip, 20 pixels apart
        {1, 100, 100, 200, 100, 1, -1},    // never smaller than 200 x 100
        {2, 100, 100, 200, 50, 2, 90},
        {5, 1100, 636, 1050, 266, 2, 306}, // clamped to the two strips the window allows
        {0, 1100, 636, 1050, 553, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.strips << " strips on " << c.width << "x" << c.height);
        graph.SetLayout(c.strips, c.width, c.height);
        EXPECT_EQ(graph.plotWidth(), c.plotWidth);
        EXPECT_EQ(graph.plotHeight(), c.plotHeight);
        EXPECT_EQ(graph.stripCount(), c.stripCount);
        EXPECT_EQ(graph.stripTop(0), 20);
        if (c.secondTop >= 0) {
            EXPECT_EQ(graph.stripTop(1), c.secondTop);
        }
        EXPECT_EQ(graph.GetViewNodes(), c.plotWidth);
    }
}

TEST_F(Graph, ViewNodesFollowTheTimeZoom)
{
    const std::pair<int, int> cases[] = {{0, 1050}, {3, 8400}, {10, 1075200}, {-1, 525}, {-6, 16}, {-11, 100}};
    for (const auto &[zoom, nodes] : cases) {
        EXPECT_EQ(graph.SetTimeZoom(zoom), nodes) << "zoom " << zoom;
        EXPECT_EQ(graph.GetViewNodes(), nodes) << "zoom " << zoom;
    }
}

TEST_F(Graph, HitStripExcludesTheEdges)
{
    struct Case {
        int strips, x, y, strip;
    } cases[] = {
        {1, 30, 100, 0},   {1, 31, 100, 1},  {1, 1079, 100, 1}, {1, 1080, 100, 0}, {1, 100, 20, 0},
        {1, 100, 21, 1},   {1, 100, 572, 1}, {1, 100, 573, 0},  {1, 5, 100, 0},
        {2, 100, 285, 1},  {2, 100, 286, 0}, {2, 100, 306, 0},  {2, 100, 307, 2}, {2, 100, 571, 2},
        {2, 100, 572, 0},
    };
    for (const Case &c : cases) {
        graph.SetLayout(c.strips, 1100, 636);
        EXPECT_EQ(graph.HitStrip(c.x, c.y), c.strip) << c.strips << " strips at " << c.x << "," << c.y;
    }
}

TEST_F(Graph, DistanceScaleStopsAtItsBounds)
{
    // Out: 44 steps of 0.9 pass 0.9^44 once; the 45th still steps, the 46th sets the bound.
    for (int i = 0; i < 44; ++i)
        graph.ZoomDistanceOut(0);
    EXPECT_NEAR(graph.distScale(0), 0.0096977, 1e-7);
    graph.ZoomDistanceOut(0);
    EXPECT_NEAR(graph.distScale(0), 0.0087280, 1e-7);
    graph.ZoomDistanceOut(0);
    EXPECT_EQ(graph.distScale(0), 0.0096977372f);
    graph.ZoomDistanceOut(0);
    EXPECT_EQ(graph.distScale(0), 0.0096977372f);

    // In: 20 steps reach about 0.9^-20, after which the scale stays at the bound.
    for (int i = 0; i < 19; ++i)
        graph.ZoomDistanceIn(1);
    EXPECT_NEAR(graph.distScale(1), 7.4027376, 1e-5);
    graph.ZoomDistanceIn(1);
    EXPECT_NEAR(graph.distScale(1), 8.2252636, 1e-6);
    for (int i = 0; i < 2; ++i) {
        graph.ZoomDistanceIn(1);
        EXPECT_EQ(graph.distScale(1), 8.225264f);
    }
    EXPECT_EQ(graph.distScale(2), 1.0f) << "other strips keep their scale";
}

TEST_F(Graph, ColumnHeightsAtScaleOne)
{
    // H = 553: a column reaches from H - trunc(dist) to the bottom row, at least the bottom six
    // rows high and clipped at row 1. Column 0 is the frame, so the cases start at column 1.
    const std::pair<int, int> cases[] = {
        {300, 253}, {301, 252}, {2, 547}, {6, 547}, {7, 546}, {551, 2}, {552, 1},
        {553, 1},   {600, 1},   {-5, 547}, {INT_MAX, 1},
    };
    std::vector<LaserNode> nodes = Lead(0);
    for (const auto &c : cases)
        nodes.push_back(Node(c.first));
    Draw(nodes);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(Column(kClear + int(i), cases[i].second)) << "dist " << cases[i].first;
}

TEST_F(Graph, ZeroDistanceDrawsARedTickOverTheBottomBand)
{
    Draw(Distances({100, 0, 300, 0}));
    EXPECT_TRUE(RedTick(1));
    EXPECT_TRUE(Column(2, 253));
    EXPECT_TRUE(RedTick(3));
    EXPECT_TRUE(Empty(4));
}

TEST_F(Graph, HeightsFollowTheStripScaleTruncated)
{
    graph.SetLayout(2, 1100, 636); // H = 266 in both strips
    graph.ZoomDistanceIn(1);       // strip 1: 1 / 0.9 pixels per cm
    Draw(Distances({10, 190, 14}));
    EXPECT_TRUE(Column(1, 266 - 190, 0));
    EXPECT_TRUE(Column(2, 266 - 14, 0));
    EXPECT_TRUE(Column(1, 266 - 211, 1)) << "190 cm at 1.111 px/cm is 211.1 px";
    EXPECT_TRUE(Column(2, 266 - 15, 1)) << "14 cm at 1.111 px/cm is 15.6 px, truncated";
}

TEST_F(Graph, AColumnOfManyNodesShowsTheirWholeRangeUnderTimeZoom2)
{
    graph.SetTimeZoom(2);
    Draw(Distances({100, 100, 100, 100, // column 0
                    0, 400, 400, 400,   // column 1: a lost echo first, then distances
                    500, 150, 0, 500,   // column 2: a short dip and a lost echo inside
                    0, 0, 0, 0,         // column 3: only lost echoes
                    300, 300, 300, 300, // column 4: all alike
                    -5, 600}));         // column 5: a run that ends inside the column
    EXPECT_TRUE(Range(1, 553 - 400, 553 - 400, true));
    EXPECT_TRUE(Range(2, 553 - 500, 553 - 150, true)) << "the dip of 150 cm shows black under the grey range";
    EXPECT_TRUE(RedTick(3));
    EXPECT_TRUE(Column(4, 553 - 300));
    EXPECT_TRUE(Range(5, 1, 547)) << "a negative distance draws the minimum column, 600 cm clips at row 1";
    EXPECT_TRUE(Empty(6));
}

TEST_F(Graph, ANarrowDipShowsAtEveryScrollPositionUnderTimeZoom10)
{
    // 1024 nodes per column: a vehicle of 3 nodes at 450 cm in a road at 500 cm, and a single
    // lost echo, must show wherever the view starts.
    graph.SetTimeZoom(10);
    std::vector<LaserNode> nodes(200000, Node(500));
    for (int i = 150000; i < 150003; ++i)
        nodes[size_t(i)] = Node(450);
    nodes[170000] = Node(0);
    for (const int first : {0, 10, 517, 1023, 1024, 4000}) {
        SCOPED_TRACE(first);
        graph.Draw(nodes.data() + first, first, int(nodes.size()) - first);
        const int dipColumn = (150000 - first) >> 10;
        const int dipEnd = (150002 - first) >> 10;
        EXPECT_TRUE(Range(dipColumn, 53, 103)) << "500 cm reaches row 53, the dip of 450 cm row 103";
        EXPECT_TRUE(dipEnd == dipColumn || Range(dipEnd, 53, 103));
        EXPECT_TRUE(Range((170000 - first) >> 10, 53, 53, true));
        EXPECT_TRUE(Column(dipColumn - 1, 53));
    }
}

TEST_F(Graph, NodesSpreadOutUnderTimeZoomMinus2)
{
    graph.SetTimeZoom(-2);
    std::vector<LaserNode> nodes = Lead(-2);
    for (int d : {150, 0, 250})
        nodes.push_back(Node(d));
    Draw(nodes);
    EXPECT_TRUE(Column(kClear, 553 - 150));
    EXPECT_TRUE(RedTick(kClear + 4));
    EXPECT_TRUE(Column(kClear + 8, 553 - 250));
    for (int x : {1, 2, 3, 5, 6, 7, 9, 10, 11})
        EXPECT_TRUE(Empty(kClear + x));
}

TEST_F(Graph, KindsAbove5759AreLeftOutOfTheirColumn)
{
    // Zoom 1: each pair shares a column; the pair's first record counts only when it is drawable.
    graph.SetTimeZoom(1);
    const std::pair<int16_t, bool> cases[] = {
        {7, true}, {5759, true}, {5760, false}, {INT16_MAX, false}, {INT16_MIN, true}, {230, true},
    };
    std::vector<LaserNode> nodes = {Node(100), Node(100)};
    for (const auto &c : cases) {
        nodes.push_back(Node(300, c.first));
        nodes.push_back(Node(120));
    }
    Draw(nodes);
    // Below the band where an event record (kind 230) is marked.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(cases[i].second ? Range(int(i) + 1, 253, 433, false, 12) : Column(int(i) + 1, 433))
            << "kind " << cases[i].first;
}

TEST_F(Graph, EventRecordDrawsItsFirstNumberAsAColumn)
{
    // Below the band at the top where the records are marked (see the test of the marks).
    Draw({Node(100), Node(12, 230), Node(5, 224)});
    EXPECT_TRUE(Column(1, 553 - 12, 0, 12));
    EXPECT_TRUE(Column(2, 547, 0, 12));
}

TEST_F(Graph, CaptionAndTimeAxisLabels)
{
    struct Case {
        int zoom, firstIndex;
        QString caption;
        std::vector<std::pair<int, QString>> labels; // label j and its text
    } cases[] = {
        {0, 123456, "0,1.000", {{0, "123.456  "}, {1, "123.556  "}, {10, "124.456  "}}},
        {3, 0, "3,1.000", {{0, "0.000  "}, {2, "1.600  "}, {10, "8.000  "}}},
        {-2, 5000, "-2,1.000", {{1, "5.025  "}, {10, "5.250  "}}},
        {10, 0, "10,1.000", {{10, "1024.000  "}}},
    };
    const std::vector<LaserNode> nodes = Distances({100, 200});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        graph.SetTimeZoom(c.zoom);
        Draw(nodes, c.firstIndex);
        EXPECT_TRUE(LabelShown(30 + 10, 20 + 10, c.caption));
        for (const auto &[j, text] : c.labels)
            EXPECT_TRUE(LabelShown(32 + 100 * j, 636 - 50, text)) << "label " << j << " " << text.toStdString();
        EXPECT_EQ(Screen(32 + 1100 + 5, 636 - 45), kFace) << "no label right of the plot";
    }
    graph.ZoomDistanceOut(0);
    graph.ZoomDistanceOut(0);
    Draw(nodes);
    EXPECT_TRUE(LabelShown(40, 30, "10,0.810"));
}

// What a newcomer reads off the plot: the distance of every grid line at its left end, and the
// scanner's own "#CART" detections marked over the top with their codes.
TEST_F(Graph, GridLinesTellTheirDistanceAndEventRecordsAreMarkedWithTheirCode)
{
    struct Case {
        float scale;
        std::vector<QString> distances; // lines 1, 2, ... up from the bottom
    } cases[] = {
        {1.0f, {"100cm", "200cm", "300cm", "400cm", "500cm"}},
        {0.1f, {"10.0m", "20.0m", "30.0m", "40.0m", "50.0m"}},
        {0.01f, {"100m", "200m"}},
        {8.0f, {"13cm", "25cm"}},
    };
    const auto blueLabel = [this](int x, int y, const QString &text) {
        QImage expected(8 * int(text.size()), 20, QImage::Format_RGB32);
        QPainter painter(&expected);
        TLaserGraph::TextLabel(painter, 0, 0, text, QColor::fromRgb(kBlue), QColor::fromRgb(kFace));
        return screen.canvas().copy(x, y, expected.width(), expected.height()) == expected;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        graph.SetDistScale(0, c.scale);
        Draw(Distances({}));
        for (size_t n = 0; n < c.distances.size(); ++n)
            EXPECT_TRUE(blueLabel(30 + 8, 20 + H() - 100 * int(n + 1) - 20, c.distances[n])) << c.distances[n].toStdString();
        EXPECT_TRUE(LabelShown(40, 30, QString::asprintf("0,%0.3f", double(graph.distScale(0))))) << "the caption stays";
    }
    EXPECT_EQ(TLaserGraph::GridDistance(99.6), QStringLiteral("100cm"));
    EXPECT_EQ(TLaserGraph::GridDistance(999.99), QStringLiteral("10.0m"));
    EXPECT_EQ(TLaserGraph::GridDistance(9999.9), QStringLiteral("100m"));

    // Two events close together and one further on: a green tick each, codes where there is room.
    graph.SetDistScale(0, 1.0f);
    std::vector<LaserNode> nodes(400, Node(300));
    nodes[200] = Node(12, 240); // "#CARTF0", first field 12
    nodes[203] = Node(7, 241);
    nodes[300] = Node(5, 227);
    Draw(nodes);
    for (const int x : {200, 201, 203, 204, 300, 301})
        EXPECT_EQ(Plot(x, 2), TLaserGraph::kEventColour) << x;
    EXPECT_NE(Plot(202, 2), TLaserGraph::kEventColour);
    EXPECT_NE(Plot(250, 2), TLaserGraph::kEventColour);
    // The code beside its tick (the tick of the event at 203 crosses the first two columns of
    // "F0"; the code of that event finds no room).
    const auto greenLabel = [this](int x, const QString &text, int from) {
        QImage expected(8 * int(text.size()), 20, QImage::Format_RGB32);
        QPainter painter(&expected);
        TLaserGraph::TextLabel(painter, 0, 0, text, QColor::fromRgb(TLaserGraph::kEventColour), QColor::fromRgb(kFace));
        const int w = expected.width() - from;
        return screen.canvas().copy(30 + x + from, 20, w, 20) == expected.copy(from, 0, w, 20);
    };
    EXPECT_TRUE(greenLabel(203, "F0", 2));
    EXPECT_TRUE(greenLabel(303, "E3", 0));
    EXPECT_EQ(TLaserGraph::EventCode(241), QStringLiteral("F1"));
    // The trace's own drawing of the records stays: a 12-pixel column for the first field 12.
    EXPECT_EQ(Plot(200, H() - 7), kBlack);
    EXPECT_EQ(Plot(200, H() - 13), kFace);
}

TEST_F(Graph, WithNodeTimesTheTimeAxisReadsInSecondsAndMarksTheGaps)
{
    // 115200 baud: 3840 nodes a second.
    NodeTimes steady;
    steady.Set(0, 5000, 1000.0 / 3840, false);
    // 1382400 baud (46080 nodes a second), then 7.5 s not decoded before node 600000.
    NodeTimes gapped;
    gapped.Set(0, 0, 1000.0 / 46080, false);
    gapped.Set(600000, 600000 * 1000.0 / 46080 + 7500, 1000.0 / 46080, true);
    struct Case {
        const char *name;
        const NodeTimes *times;
        int64_t origin;
        int zoom, firstIndex;
        std::vector<std::pair<int, QString>> labels;
        int gapColumn; // -1: no mark
    } cases[] = {
        // At zoom 4 a label every 1600 nodes, 0.417 s.
        {"115200 baud, zoom 4", &steady, 0, 4, 0, {{0, "0.00s  "}, {1, "0.42s  "}, {10, "4.17s  "}}, -1},
        {"from the view's start", &steady, 0, 4, 38400, {{0, "10.00s  "}, {6, "12.50s  "}}, -1},
        // Nodes dropped from the front of a live array still count: the axis does not jump back.
        {"1382400 baud after a halving", &gapped, 500000, 8, 0, {{0, "10.85s  "}, {2, "11.96s  "}}, 100000 >> 8},
        // The gap: labels true on both sides of it, the mark at its node's column.
        {"across a gap", &gapped, 500000, 8, 0, {{3, "12.52s  "}, {4, "20.57s  "}}, 100000 >> 8},
        {"no times: thousands of nodes", nullptr, 0, 0, 123456, {{0, "123.456  "}}, -1},
    };
    const std::vector<LaserNode> nodes(200000, Distances({100})[0]);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        graph.SetTimeZoom(c.zoom);
        graph.SetTimeAxis(c.times, c.origin, c.times == &steady ? 5000 : 0);
        Draw(nodes, c.firstIndex);
        for (const auto &[j, text] : c.labels)
            EXPECT_TRUE(LabelShown(32 + 100 * j, 636 - 50, text)) << "label " << j << " " << text.toStdString();
        if (c.gapColumn >= 0) {
            EXPECT_EQ(Plot(c.gapColumn, 2), TLaserGraph::kGapColour);
            EXPECT_EQ(Plot(c.gapColumn - 1, 2), TLaserGraph::kGapColour);
            EXPECT_NE(Plot(c.gapColumn + 1, 2), TLaserGraph::kGapColour);
            QImage tag(8 * 9, 20, QImage::Format_RGB32); // 9 bytes in GBK, two for each Chinese character
            QPainter painter(&tag);
            TLaserGraph::TextLabel(painter, 0, 0, TLaserGraph::GapTag(7500), QColor::fromRgb(TLaserGraph::kGapColour),
                                   QColor::fromRgb(kFace));
            painter.end();
            // Its last row may be crossed by a grid line, drawn over it.
            EXPECT_EQ(screen.canvas().copy(30 + c.gapColumn + 3, 20 + 34, tag.width(), 19), tag.copy(0, 0, tag.width(), 19));
            EXPECT_EQ(TLaserGraph::GapTag(7500), QStringLiteral("间断 7.5s"));
        } else {
            for (int x = 0; x < 1050; ++x)
                ASSERT_NE(Plot(x, 2), TLaserGraph::kGapColour) << x;
        }
    }
}

TEST_F(Graph, DrawingNothingStillClearsTheStripAndDrawsItsFrameGridAndLabels)
{
    Draw(Distances({100, 300, 400}));
    graph.Draw(nullptr, 777, 0);
    EXPECT_TRUE(Empty(1));
    EXPECT_TRUE(Empty(2));
    EXPECT_EQ(Plot(0, 300), kBlack) << "frame, left";
    EXPECT_EQ(Plot(1049, 300), kBlack) << "frame, right";
    EXPECT_EQ(Plot(500, 0), kBlack) << "frame, top";
    EXPECT_EQ(Plot(500, 552), kBlack) << "frame, bottom";
    EXPECT_EQ(Plot(500, 453), kBlue) << "grid";
    EXPECT_EQ(Screen(30 + 1050, 300), kFace) << "nothing right of the plot";
    EXPECT_TRUE(LabelShown(40, 30, "0,1.000"));
    EXPECT_TRUE(LabelShown(32, 586, "0.777  "));
}

TEST_F(Graph, LayoutWipesThePlotUntilTheNextDraw)
{
    Draw(Distances({100, 300}));
    ASSERT_TRUE(Column(1, 253));
    graph.SetLayout(1, 1100, 636);
    EXPECT_EQ(Plot(1, 300), kFace);
    EXPECT_EQ(Plot(0, 300), kFace);
}

TEST_F(Graph, WithoutABitmapEveryStripShowsTheErrorText)
{
    // Wider than any image the library will allocate: the bitmap cannot be had.
    graph.SetLayout(2, 70000000, 636);
    ASSERT_FALSE(graph.hasBuffer());
    Draw(Distances({100, 300}));
    EXPECT_TRUE(LabelShown(40, 20 + 10, TLaserGraph::kBufferError));
    EXPECT_TRUE(LabelShown(40, 306 + 10, TLaserGraph::kBufferError));
    EXPECT_EQ(Screen(30, 20), kFace) << "no frame";
    EXPECT_EQ(Screen(500, 586 + 5), kFace) << "no time-axis labels";

    // A later layout that fits gets a bitmap again.
    graph.SetLayout(1, 1100, 636);
    ASSERT_TRUE(graph.hasBuffer());
    Draw(Distances({100, 300}));
    EXPECT_TRUE(Column(1, 253));
}

TEST(GraphPrimitives, LinesCoverBothEndsAndWidePensSpreadAcross)
{
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap));
    TLaserGraph::Line(painter, 3, 2, 3, 6, 1);
    TLaserGraph::Line(painter, 10, 10, 20, 10, 3);
    TLaserGraph::Frame(painter, 22, 2, 5, 4);
    TLaserGraph::Line(painter, 2, 20, 8, 26, 1);
    TLaserGraph::Line(painter, 20, 20, 16, 28, 3);
    painter.end();

    const auto black = [&](int x, int y) { return image.pixel(x, y) == kBlack; };
    EXPECT_TRUE(black(3, 2) && black(3, 6));
    EXPECT_FALSE(black(3, 1) || black(3, 7) || black(2, 4) || black(4, 4));
    for (int y = 9; y <= 11; ++y)
        EXPECT_TRUE(black(10, y) && black(20, y)) << y;
    EXPECT_FALSE(black(9, 10) || black(21, 10) || black(15, 8) || black(15, 12));
    EXPECT_TRUE(black(22, 2) && black(27, 2) && black(27, 6) && black(22, 6) && black(24, 2) && black(22, 4));
    EXPECT_FALSE(black(24, 4) || black(28, 4) || black(24, 7));
    // Slanted lines too: both ends, and three pixels across for width 3.
    EXPECT_TRUE(black(2, 20) && black(5, 23) && black(8, 26));
    EXPECT_FALSE(black(9, 27) || black(1, 19) || black(3, 20));
    EXPECT_TRUE(black(19, 20) && black(20, 20) && black(21, 20) && black(15, 28) && black(17, 28));
    EXPECT_FALSE(black(22, 20) || black(18, 20) || black(20, 29));
}

TEST(GraphPrimitives, TextLabelFillsEightPixelsPerGbkByteAndPutsThePenBack)
{
    const QColor green = QColor::fromRgb(0, 200, 0);
    const struct {
        QString text;
        int width;
    } cases[] = {{"AB", 16}, {QStringLiteral("距离"), 32}, {QStringLiteral("强度x"), 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QImage image(100, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::blue, 1, Qt::SolidLine, Qt::SquareCap));
        painter.setBrush(QBrush(Qt::yellow, Qt::Dense4Pattern));
        TLaserGraph::TextLabel(painter, 5, 10, c.text, Qt::black, green);
        TLaserGraph::FillBox(painter, 60, 0, 3, 3, Qt::red);
        EXPECT_EQ(painter.brush(), QBrush(Qt::yellow, Qt::Dense4Pattern));
        TLaserGraph::Line(painter, 95, 0, 95, 39, 1); // in the pen the label found
        painter.end();

        EXPECT_EQ(image.pixel(5, 29), green.rgb());
        EXPECT_EQ(image.pixel(5 + c.width - 1, 29), green.rgb());
        EXPECT_EQ(image.pixel(5 + c.width, 20), 0xFFFFFFFF);
        EXPECT_EQ(image.pixel(5, 30), 0xFFFFFFFF);
        EXPECT_EQ(image.pixel(62, 2), kRed);
        EXPECT_EQ(image.pixel(63, 2), 0xFFFFFFFF);
        EXPECT_EQ(image.pixel(95, 20), kBlue);
    }
}

// The picture drawn from the compact node store (whose wide columns come from its block summary)
// is the one drawn from the same 20-byte records, pixel for pixel, at every zoom and start (odd
// ones, on and beside the summary's block edges, and after the store dropped its older records by
// an odd count, as the live array's halving does), for any shape of data: a road with dips and
// lost echoes, noise over the whole distance range, event records and records that a word cannot
// hold among them, and single odd nodes at the first and last place of blocks.
TEST_F(Graph, TheStoresPictureIsTheRecordsPicture)
{
    std::mt19937 random(7);
    const auto road = [](int i) { return Node(i % 997 < 5 ? 300 : i % 1511 == 0 ? 0 : 800 + i % 3); };
    const auto noise = [&random](int) {
        LaserNode node = Node(int(random() % 32768));
        node.laser = uint8_t(random() % 8);
        return node;
    };
    const auto mixed = [&random, &road](int i) {
        switch (random() % 500) {
        case 0: return Node(int(random() % 3000), int16_t(224 + random() % 32)); // an event
        case 1: return Node(-40);                                                // a negative distance
        case 2: return Node(1200, 5760);                                         // not drawn
        case 3: return Node(40000000);                                           // beyond a word
        default: return road(i);
        }
    };
    const auto edges = [](int i) {
        if (i % 4099 == 64 * 7)
            return Node(0); // a lost echo alone at a block's start
        if (i % 3001 == 63 + 64 * 3)
            return Node(90); // a dip alone at a block's end
        if (i % 5003 == 64 * 11 + 1)
            return Node(2000, 230); // an event in the second place of a block
        return Node(700 + (i / 64) % 2);
    };
    const std::function<LaserNode(int)> shapes[] = {road, noise, mixed, edges};
    constexpr int kCount = 300000;
    constexpr int kCapacity = 200001; // odd: the halving drops one node more than it keeps
    for (const auto &shape : shapes) {
        std::vector<LaserNode> records;
        for (int i = 0; i < kCount; ++i)
            records.push_back(shape(i));
        // The store as the live loop fills it: pieces of any length, and when full, the older half
        // (and one) dropped.
        NodeStore store;
        ASSERT_TRUE(store.Allocate(kCapacity));
        int dropped = 0;
        for (int next = 0; next < kCount;) {
            if (store.count() == store.capacity()) {
                const int drop = store.count() - store.capacity() / 2;
                store.DropFront(drop);
                dropped += drop;
            }
            next += store.Append(records.data() + next, std::min(int(random() % 700), kCount - next));
        }
        // A node changed in place: a dip in the middle of a block.
        const LaserNode dip = Node(50);
        store.Set(1000 * 64 + 30, dip);
        records.erase(records.begin(), records.begin() + dropped);
        records[1000 * 64 + 30] = dip;
        ASSERT_EQ(store.count(), int(records.size()));
        ASSERT_GT(dropped, 0);

        for (const int zoom : {-2, 0, 1, 3, 6, 7, 10}) {
            graph.SetTimeZoom(zoom);
            for (const int start : {0, 1, 63, 64, 65, 517, 1023, 4099, 64000 + 29, int(records.size()) - 5,
                                    int(records.size()) - 70001}) {
                SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " start " << start);
                const int count = std::min(graph.GetViewNodes(), int(records.size()) - start);
                graph.Draw(records.data() + start, start, count);
                const QImage fromRecords = screen.canvas().copy();
                graph.Draw(store, start, count);
                ASSERT_TRUE(screen.canvas() == fromRecords);
            }
        }
    }
}
