#include "LaserGraph.h"

#include "GraphImage.h"

#include <QPainter>
#include <algorithm>

TLaserGraph::TLaserGraph(GraphImage *screenCanvas, int maxStrips)
    : MaxStrips(std::clamp(maxStrips, 1, kMaxStripRoom)),
      Buffer(std::make_unique<QImage>(PlotWidth, PlotHeight, QImage::Format_RGB32)),
      ScreenCanvas(screenCanvas)
{
    if (Buffer->isNull())
        Buffer.reset();
}

void TLaserGraph::SetLayout(int Strips, int screenWidth, int screenHeight)
{
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
    StripCount = std::clamp(Strips, 1, MaxStrips);

    PlotWidth = std::max(ScreenWidth - 50, 200);
    const int h = std::max(ScreenHeight - (20 * StripCount + 63), 100);
    PlotHeight = h / StripCount;
    StripTop[0] = 20;
    for (int i = 1; i < StripCount; ++i)
        StripTop[i] = StripTop[i - 1] + PlotHeight + 20;
    if (Buffer) {
        *Buffer = QImage(PlotWidth, PlotHeight, QImage::Format_RGB32);
        if (Buffer->isNull())
            Buffer.reset();
    }
    QPainter(&ScreenCanvas->canvas()).fillRect(0, 0, ScreenWidth, ScreenHeight, QColor::fromRgb(GraphImage::kButtonFace));
    DrawAxes();
    PlotLeft = 30;
    ScreenCanvas->update();
}

void TLaserGraph::DrawAxes()
{
    QPainter painter(&ScreenCanvas->canvas());
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(10, ScreenHeight - 20, ScreenWidth - 20, ScreenHeight - 20);
    painter.drawLine(10, 10, 10, ScreenHeight - 20);
    for (int j = 0, x = 30; j < 100 && x <= PlotWidth + 30; ++j, x += 100)
        painter.drawLine(x, ScreenHeight - 26, x, ScreenHeight - 23);
}

void TLaserGraph::Draw(const LaserNode *, int, int)
{
    // The strips and time-axis labels are drawn by the distance trace, which is not built yet.
}

int TLaserGraph::SetTimeZoom(int Shift)
{
    TimeZoom = Shift;
    return GetViewNodes();
}

int TLaserGraph::GetViewNodes() const
{
    const int n = TimeZoom >= 0 ? PlotWidth << TimeZoom : PlotWidth >> -TimeZoom;
    return n > 0 ? n : 100;
}
