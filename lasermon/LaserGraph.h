// The graph renderer: draws runs of node records into one off-screen bitmap laid out as strips
// (plots) and copies it onto the graph's screen surface, with the frame, axes, time zoom and
// distance scale. It knows nothing of where the nodes come from.
#pragma once

#include "LaserNode.h"

#include <QImage>
#include <memory>

class GraphImage;

class TLaserGraph {
public:
    static constexpr int kMaxStripRoom = 4;

    TLaserGraph(GraphImage *ScreenCanvas, int MaxStrips);

    void SetLayout(int Strips, int ScreenWidth, int ScreenHeight);
    void Draw(const LaserNode *Nodes, int FirstIndex, int Count);
    int SetTimeZoom(int Shift);
    int GetViewNodes() const;
    int GetPlotLeft() const { return PlotLeft; }

    int plotWidth() const { return PlotWidth; }
    int plotHeight() const { return PlotHeight; }
    int stripTop(int strip) const { return StripTop[strip]; }

private:
    void DrawAxes();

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
};
