// Graph interaction of the main window: the time and distance zoom buttons, dragging the view
// with the mouse, the distance readout under the pointer, the pop-up menu's hot spot in the
// graph's top-left corner, and the mouse wheel, which zooms the distance of the strip under it.
#include "KVXDlg.h"

#include "GraphImage.h"
#include "LaserGraph.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr int kMostMagnified = -6;
constexpr int kLeastMagnified = 10;
// A right click left of this x and above this y opens the pop-up menu.
constexpr int kMenuSpotRight = 40;
constexpr int kMenuSpotBottom = 100;
// Wheel events of one direction ignored before one acts: only every fifth event acts.
constexpr uint8_t kWheelEventsIgnored = 4;

// Node offset of a pixel offset at time zoom z (2^z nodes per pixel, or 2^-z pixels per node).
int PixelsAtZoom(int pixels, int z)
{
    return z >= 0 ? pixels << z : pixels >> -z;
}

// Counts one wheel event of a direction; true when this one acts.
bool WheelEventActs(uint8_t &counter)
{
    if (counter < kWheelEventsIgnored) {
        ++counter;
        return false;
    }
    counter = 0;
    return true;
}

// The readout: the node under the pointer, or the last node when the pointer is right of it.
void ShowNodeUnderPointer(TfrmKVX &w, int X)
{
    const int k = PixelsAtZoom(X - w.graph->GetPlotLeft(), w.timeZoom);
    if (w.nodeCount == 0)
        return;
    const int i = std::min(w.viewStart + k, w.nodeCount - 1);
    const LaserNode &node = w.nodes[size_t(i)];
    w.LabelGraphData->setText(QString::asprintf("距离:%dcm 强度%d", node.dist, int(node.kind)) + QString(20, u' '));
}

// One drag step: the picture follows the mouse, within the node array and the scroll range.
void DragViewTo(TfrmKVX &w, int X)
{
    if (w.nodeCount > 0) {
        w.viewStart -= w.PixelsToNodes(w.dragLastX, X);
        const int maximum = w.scrlbrHisLog->maximum();
        if (w.viewWidth >= w.nodeCount || w.viewStart < 0)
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
}

// Magnify: one shift down. The view is redrawn before the scroll bar follows the new width.
void TfrmKVX::ButtonTimeZoomUpClick()
{
    if (timeZoom <= kMostMagnified) {
        timeZoom = kMostMagnified;
    } else {
        --timeZoom;
        viewWidth = graph->SetTimeZoom(timeZoom);
        RedrawView();
        ButtonTimeZoomDown->setEnabled(true);
    }
    if (timeZoom == kMostMagnified)
        ButtonTimeZoomUp->setEnabled(false);
    UpdateZoomPanel();
    UpdateHisLogScroll();
}

// Shrink: one shift up. The scroll bar is set up first, so a viewStart beyond its new range is
// pulled back before the view is drawn.
void TfrmKVX::ButtonTimeZoomDownClick()
{
    if (timeZoom >= kLeastMagnified) {
        timeZoom = kLeastMagnified;
    } else {
        ++timeZoom;
        viewWidth = graph->SetTimeZoom(timeZoom);
        UpdateHisLogScroll();
        RedrawView();
        ButtonTimeZoomUp->setEnabled(true);
    }
    if (timeZoom == kLeastMagnified)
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
        return -PixelsAtZoom(FromX - ToX, timeZoom);
    return PixelsAtZoom(ToX - FromX, timeZoom);
}

void TfrmKVX::Image2MouseDown(Qt::MouseButton Button, int X, int Y)
{
    if (Button == Qt::RightButton) {
        if (X < kMenuSpotRight && Y < kMenuSpotBottom)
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
    if (strip != 0 && !dragging) {
        ShowNodeUnderPointer(*this, X);
    } else if (strip != 0 && strip == dragStrip) {
        DragViewTo(*this, X);
    } else {
        // Off every plot, or over another strip than the drag started in.
        dragging = false;
        dragStrip = 0;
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
    if (delta < 0)
        FormMouseWheelDown(at);
    else if (delta > 0)
        FormMouseWheelUp(at);
    event->ignore();
}

void TfrmKVX::FormMouseWheelDown(QPoint MousePos)
{
    if (!WheelEventActs(wheelDownEvents))
        return;
    const int strip = StripAt(*this, MousePos);
    if (strip == 0)
        return;
    graph->ZoomDistanceIn(strip - 1);
    RedrawView();
}

void TfrmKVX::FormMouseWheelUp(QPoint MousePos)
{
    if (!WheelEventActs(wheelUpEvents))
        return;
    const int strip = StripAt(*this, MousePos);
    if (strip == 0)
        return;
    graph->ZoomDistanceOut(strip - 1);
    RedrawView();
}
