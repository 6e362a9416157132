// The graph renderer: draws runs of node records into one off-screen bitmap laid out as strips
// (plots) and copies it onto the graph's screen surface, with the frame, axes, time-axis labels,
// time zoom and distance scale. One strip shows the distance trace: one column per pixel column,
// rising from the bottom of the plot to the measured distance. Where one pixel column covers
// many nodes it shows their whole range (black to the nearest, grey on to the farthest, a red
// tick when an echo was lost among them), so no node vanishes at any zoom or scroll position.
// It knows nothing of where the nodes come from.
//
// Pixel rules of the drawing primitives (all lines here are horizontal or vertical):
// - A line covers both of its end points: a column from row y to row H - 1 reaches the bottom
//   row of the plot, a zero-distance tick from H - 6 to H - 1 is six rows of red.
// - A wider pen is drawn as that many one-pixel lines side by side, centred on the line and not
//   extended beyond its end points: a width-3 tick from (x, 610) to (x, 613) covers columns
//   x - 1 .. x + 1 and rows 610 .. 613.
// - Filled rectangles and text labels cover (x, y) up to but not including (x + w, y + h).
#pragma once

#include "LaserNode.h"
#include "NodeStore.h"
#include "NodeTimes.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <memory>

class GraphImage;
class QPainter;

class TLaserGraph {
public:
    static constexpr int kMaxStripRoom = 4;
    static const QString kBufferError;
    // Colour of a column's range between its nearest and farthest node.
    static constexpr QRgb kRangeGrey = 0xFF8C8C8C;
    // Bounds of the distance scale (pixels per cm) that the zoom steps keep to.
    static constexpr float kMinDistScaleSet = 0.0096977372f;
    static constexpr float kMaxDistScaleSet = 8.225264f;

    TLaserGraph(GraphImage *ScreenCanvas, int MaxStrips);

    void SetLayout(int Strips, int ScreenWidth, int ScreenHeight);
    // Has the system give the plot's bitmap its memory now, so the next Draw does not wait for
    // its pages to be cleared: for a moment when the window waits for something else.
    void PrepareBuffer();
    // Draws Count nodes of Nodes from its node FirstIndex on, which also numbers the time axis.
    void Draw(const NodeStore &Nodes, int FirstIndex, int Count);
    // The same picture of Count records at Nodes, which is element FirstIndex of the caller's
    // array of 20-byte records (FirstIndex only numbers the time axis).
    void Draw(const LaserNode *Nodes, int FirstIndex, int Count);
    int SetTimeZoom(int Shift);
    // What the time axis reads. With times (borrowed; they outlive the next Draw), the labels are
    // seconds from OriginMs of node FirstNode + index ("—" where not known) and each gap in the
    // times is marked on the trace; FirstNode numbers the array's index 0 (nodes dropped from the
    // front of a live array). Without, the labels are thousands of nodes (index / 1000).
    void SetTimeAxis(const NodeTimes *Times, int64_t FirstNode, double OriginMs)
    {
        AxisTimes = Times;
        AxisOrigin = FirstNode;
        AxisOriginMs = OriginMs;
    }
    bool readsSeconds() const { return AxisTimes != nullptr; }
    // A line under the time axis saying where its times come from (empty: none).
    void SetAxisNote(const QString &Note) { AxisNote = Note; }
    const QString &axisNote() const { return AxisNote; }
    // The text of the time-axis label at node index n, as the axis shows it.
    QString TimeLabel(int n) const;
    // The colour of a gap's mark, and the text of its tag (the time no node stands for).
    static constexpr QRgb kGapColour = 0xFFE07000;
    static QString GapTag(double gapMs);
    // The colour of an event record's tick over the top of the plot, and its code's text ("F0").
    static constexpr QRgb kEventColour = 0xFF008C00;
    static QString EventCode(int code);
    static bool IsEventRecord(const LaserNode &node);
    // The text of a grid line's distance.
    static QString GridDistance(double cm);
    // Whether the screen point lies on the scale caption of the first strip.
    bool OnScaleCaption(int X, int Y) const;
    int GetViewNodes() const;
    int GetPlotLeft() const { return PlotLeft; }
    // 1-based strip under the screen point, 0 for none.
    int HitStrip(int X, int Y) const;
    void ZoomDistanceIn(int Strip);
    void ZoomDistanceOut(int Strip);
    // Sets a strip's distance scale, kept within the zoom steps' bounds.
    void SetDistScale(int Strip, float Scale);

    int plotWidth() const { return PlotWidth; }
    int plotHeight() const { return PlotHeight; }
    int stripCount() const { return StripCount; }
    int stripTop(int strip) const { return StripTop[strip]; }
    int timeZoom() const { return TimeZoom; }
    float distScale(int strip) const { return DistScale[strip]; }
    bool hasBuffer() const { return Buffer != nullptr; }
    // Draw calls so far: how often the picture was redrawn.
    int drawCount() const { return DrawCount; }

    // Drawing primitives on a canvas; each puts back the brush and pen it changes.
    static void TextLabel(QPainter &canvas, int x, int y, const QString &text, QColor fore, QColor back);
    static void FillBox(QPainter &canvas, int x, int y, int w, int h, QColor colour);
    // In the canvas's current pen colour; the pen stays one pixel wide.
    static void Line(QPainter &canvas, int x1, int y1, int x2, int y2, int width);
    static void Frame(QPainter &canvas, int x, int y, int w, int h);

private:
    void DrawAxes(QPainter &screen) const;
    // The nodes a picture is drawn from: records at records, or the store's from its node first.
    struct NodeRun {
        const LaserNode *records = nullptr;
        const NodeStore *store = nullptr;
        int first = 0;
        LaserNode operator[](int k) const { return store ? (*store)[first + k] : records[k]; }
    };
    void DrawRun(const NodeRun &Nodes, int FirstIndex, int Count);
    void DrawStrip(int strip, const NodeRun &Nodes, int FirstIndex, int Count);
    // What the nodes of one pixel column hold: the nearest and farthest measured distance (lost
    // echoes aside) and whether an echo was lost among them.
    struct ColumnSpan {
        bool measured = false;
        bool lostEcho = false;
        int nearest = 0;
        int farthest = 0;
        void Add(const LaserNode &node); // counts node in
    };
    static ColumnSpan SpanOf(const LaserNode *Nodes, int Count);
    static ColumnSpan SpanOf(const NodeStore &Nodes, int First, int Count);
    void DrawNodeColumns(QImage &plot, const NodeRun &Nodes, int Count, float scale) const;
    void DrawColumnRanges(QImage &plot, const NodeRun &Nodes, int Count, float scale) const;
    int RowOf(int dist, float scale) const;
    void DrawTimeLabels(QPainter &screen, int FirstIndex) const;
    void DrawGapMarks(QImage &plot, int FirstIndex, int Count) const;
    void DrawEventMarks(QImage &plot, const NodeRun &Nodes, int Count) const;
    void DrawGridDistances(QPainter &canvas, float scale) const;
    QString ScaleCaption(float scale) const;
    void DrawBufferError(QPainter &screen) const;
    // Plot column of node offset k, and node offset of plot column x, at the current time zoom.
    int ColumnOf(int k) const;
    int NodesIn(int x) const;

    int PlotWidth = 1500;
    int PlotHeight = 350;
    int StripCount = 1;
    int MaxStrips;
    std::unique_ptr<QImage> Buffer;
    int TimeZoom = 0;
    float DistScale[kMaxStripRoom] = {1.0f, 1.0f, 1.0f, 1.0f};
    int StripTop[kMaxStripRoom] = {20, 413, 0, 0};
    int PlotLeft = 0;
    GraphImage *ScreenCanvas;
    int ScreenWidth = 1000;
    int ScreenHeight = 1000;
    int DrawCount = 0;
    const NodeTimes *AxisTimes = nullptr;
    int64_t AxisOrigin = 0;
    double AxisOriginMs = 0;
    QString AxisNote;
};
