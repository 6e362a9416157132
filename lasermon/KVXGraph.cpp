// Graph interaction of the main window: the time and distance zoom buttons, dragging the view
// with the mouse, the distance readout under the pointer, the pop-up menu's hot spot in the
// graph (its top-left corner, and anywhere else on it), and the mouse wheel, which zooms the
// distance of the strip under it at every notch.
#include "KVXDlg.h"

#include "GraphImage.h"
#include "LaserGraph.h"
#include "NodeCsv.h"
#include "TimeFit.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace {

using timefit::kLeastMagnified;
using timefit::kMostMagnified;
// A right click left of this x and above this y opens the pop-up menu.
constexpr int kMenuSpotRight = 40;
constexpr int kMenuSpotBottom = 100;
// The wheel turn of one notch, in eighths of a degree; finer wheels add up to notches.
constexpr int kWheelNotch = 120;

// Node offset of a pixel offset at time zoom z (2^z nodes per pixel, or 2^-z pixels per node).
int PixelsAtZoom(int pixels, int z)
{
    return z >= 0 ? pixels << z : pixels >> -z;
}

// Adds one wheel event's turn to its direction's total; the whole notches in it act.
int WheelNotches(int &total, int delta)
{
    total += delta;
    const int notches = total / kWheelNotch;
    total %= kWheelNotch;
    return notches;
}

} // namespace

// The readout: the node under the pointer, or the last node when the pointer is right of it.
void TfrmKVX::ShowNodeUnderPointer(int X)
{
    const int k = PixelsAtZoom(X - graph->GetPlotLeft(), graph->timeZoom());
    if (nodes.count() == 0)
        return;
    const int i = std::min(viewStart + k, nodes.count() - 1);
    const LaserNode node = nodes[i];
    LabelGraphData->setText(QString::asprintf("距离:%dcm 强度%d", node.dist, int(node.kind)) + QString(20, u' ')
                            + EventUnderPointer(i));
}

// The scanner's event record among the nodes of the pixel column from node i on, as its code
// and fields ("事件 F0：12, 26, 3, 4"); empty when there is none.
QString TfrmKVX::EventUnderPointer(int i) const
{
    const int end = std::min(nodes.count(), i + std::max(1, PixelsAtZoom(1, graph->timeZoom())));
    for (int n = i; n < end; ++n) {
        const LaserNode node = nodes[n];
        if (!TLaserGraph::IsEventRecord(node))
            continue;
        const nodecsv::EventFields f = nodecsv::FieldsOf(node);
        return QStringLiteral("事件 %1：%2, %3, %4, %5")
            .arg(TLaserGraph::EventCode(node.kind))
            .arg(f.f1)
            .arg(f.f2)
            .arg(f.f3)
            .arg(f.f4);
    }
    return QString();
}

namespace {

// One drag step: the picture follows the mouse, within the node array and the scroll range.
void DragViewTo(TfrmKVX &w, int X)
{
    if (w.nodes.count() > 0) {
        w.viewStart -= w.PixelsToNodes(w.dragLastX, X);
        const int maximum = w.scrlbrHisLog->maximum();
        if (w.viewWidth >= w.nodes.count() || w.viewStart < 0)
            w.viewStart = 0;
        else if (w.viewStart >= maximum)
            w.viewStart = maximum - 1;
        w.scrlbrHisLog->setValue(w.viewStart);
        w.RedrawView();
    }
    w.dragLastX = X;
}

// The strip under a wheel event's screen position, 0 for none.
int StripAt(const TfrmKVX &w, QPoint screenPos)
{
    const QPoint at = w.Image2->mapFromGlobal(screenPos);
    return w.graph->HitStrip(at.x(), at.y());
}

} // namespace

void TfrmKVX::WireGraphHandlers()
{
    connect(ButtonTimeZoomUp, &QToolButton::clicked, this, &TfrmKVX::ButtonTimeZoomUpClick);
    connect(ButtonTimeZoomDown, &QToolButton::clicked, this, &TfrmKVX::ButtonTimeZoomDownClick);
    connect(btnZoomUpDis1, &QToolButton::clicked, this, &TfrmKVX::btnZoomUpDis1Click);
    connect(btnZoomDownDis1, &QToolButton::clicked, this, &TfrmKVX::btnZoomDownDis1Click);
    connect(Image2, &GraphImage::mousePressed, this, &TfrmKVX::Image2MouseDown);
    connect(Image2, &GraphImage::mouseMoved, this, &TfrmKVX::Image2MouseMove);
    connect(Image2, &GraphImage::mouseReleased, this, &TfrmKVX::Image2MouseUp);
    connect(Image2, &GraphImage::mouseLeft, this, [this] { pointerX = -1; });
}

// Magnify: one shift down. The view is redrawn before the scroll bar follows the new width.
void TfrmKVX::ButtonTimeZoomUpClick()
{
    timeZoomByUser = true;
    if (graph->timeZoom() > kMostMagnified) {
        viewWidth = graph->SetTimeZoom(graph->timeZoom() - 1);
        RedrawView();
        ButtonTimeZoomDown->setEnabled(true);
    }
    if (graph->timeZoom() == kMostMagnified)
        ButtonTimeZoomUp->setEnabled(false);
    UpdateZoomPanel();
    UpdateHisLogScroll();
}

// Shrink: one shift up. The scroll bar is set up first, so a viewStart beyond its new range is
// pulled back before the view is drawn.
void TfrmKVX::ButtonTimeZoomDownClick()
{
    timeZoomByUser = true;
    if (graph->timeZoom() < kLeastMagnified) {
        viewWidth = graph->SetTimeZoom(graph->timeZoom() + 1);
        UpdateHisLogScroll();
        RedrawView();
        ButtonTimeZoomUp->setEnabled(true);
    }
    if (graph->timeZoom() == kLeastMagnified)
        ButtonTimeZoomDown->setEnabled(false);
    UpdateZoomPanel();
}

void TfrmKVX::btnZoomUpDis1Click()
{
    graph->ZoomDistanceIn(0);
    RedrawView();
}

void TfrmKVX::btnZoomDownDis1Click()
{
    graph->ZoomDistanceOut(0);
    RedrawView();
}

// The shift applies to the size of the movement, so the result truncates toward zero both ways.
int TfrmKVX::PixelsToNodes(int FromX, int ToX) const
{
    if (FromX > ToX)
        return -PixelsAtZoom(FromX - ToX, graph->timeZoom());
    return PixelsAtZoom(ToX - FromX, graph->timeZoom());
}

void TfrmKVX::Image2MouseDown(Qt::MouseButton Button, int X, int Y)
{
    if (Button == Qt::RightButton) {
        // The corner spot of the original form, and now anywhere else on the graph too.
        if ((X < kMenuSpotRight && Y < kMenuSpotBottom) || Image2->rect().contains(X, Y))
            pm1->popup(Image2->mapToGlobal(QPoint(X, Y)));
        return;
    }
    dragStrip = graph->HitStrip(X, Y);
    dragging = dragStrip > 0;
    if (dragging)
        dragLastX = X;
}

void TfrmKVX::Image2MouseMove(int X, int Y)
{
    const int strip = graph->HitStrip(X, Y);
    pointerX = strip != 0 ? X : -1;
    Image2->setToolTip(graph->OnScaleCaption(X, Y) ? kScaleCaptionHint : QString());
    if (strip != 0 && !dragging) {
        ShowNodeUnderPointer(X);
    } else if (strip != 0 && strip == dragStrip) {
        DragViewTo(*this, X);
    } else {
        // Off every plot, or over another strip than the drag started in.
        dragging = false;
        dragStrip = 0;
        if (strip == 0 && !showGraph && fileShown)
            ShowFileReadout();
    }
}

void TfrmKVX::Image2MouseUp()
{
    dragging = false;
    dragStrip = 0;
}

// The form sees every wheel event that no control under the pointer took; it does not take them.
void TfrmKVX::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    const QPoint at = event->globalPosition().toPoint();
    const int notches = WheelNotches(delta < 0 ? wheelDownDelta : wheelUpDelta, std::abs(delta));
    for (int i = 0; i < notches; ++i) {
        if (delta < 0)
            FormMouseWheelDown(at);
        else
            FormMouseWheelUp(at);
    }
    event->ignore();
}

// One wheel notch down, wherever the pointer is; it zooms the strip under it.
void TfrmKVX::FormMouseWheelDown(QPoint MousePos)
{
    const int strip = StripAt(*this, MousePos);
    if (strip == 0)
        return;
    graph->ZoomDistanceIn(strip - 1);
    RedrawView();
}

void TfrmKVX::FormMouseWheelUp(QPoint MousePos)
{
    const int strip = StripAt(*this, MousePos);
    if (strip == 0)
        return;
    graph->ZoomDistanceOut(strip - 1);
    RedrawView();
}
