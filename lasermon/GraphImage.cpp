/*
 * Shows a fixed-size canvas image in a widget and reports mouse presses, moves, releases and
 * leaving as signals carrying widget coordinates. The canvas is allocated once through
 * memoryadvice::AllocateHuge, and falls back to a QImage allocating its own memory when that
 * fails.
 */
#include "GraphImage.h"

#include "MemoryAdvice.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cstdlib>
#include <limits>

QImage HugePageImage(int width, int height)
{
    // QImage refuses a width whose bits in a line would overflow an int (its own rule): such a
    // picture is not had, and its memory is never asked for.
    if (width <= 0 || height <= 0 || width > (std::numeric_limits<int>::max() - 31) / 32)
        return QImage();
    // Format_RGB32 takes four bytes per pixel, so no row padding is needed.
    const int bytesPerLine = width * 4;
    void *pixels = memoryadvice::AllocateHuge(size_t(bytesPerLine) * size_t(height));
    if (!pixels)
        return QImage(width, height, QImage::Format_RGB32);
    // The image takes the block and frees it with std::free when its last copy goes away.
    return QImage(static_cast<uchar *>(pixels), width, height, bytesPerLine, QImage::Format_RGB32, std::free, pixels);
}

GraphImage::GraphImage(QWidget *parent) : QWidget(parent), canvas_(HugePageImage(kBitmapWidth, kBitmapHeight))
{
    canvas_.fill(kButtonFace);
    // Every exposed pixel is painted in paintEvent, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are reported even with no button pressed.
    setMouseTracking(true);
}

void GraphImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    // The parts of the exposed area beyond the canvas, when the widget is larger than it, get the
    // button-face color.
    for (const QRect &beyond : QRegion(area).subtracted(canvas_.rect()))
        painter.fillRect(beyond, QColor::fromRgb(kButtonFace));
    painter.drawImage(area.topLeft(), canvas_, area);
}

void GraphImage::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit mousePressed(event->button(), at.x(), at.y());
}

void GraphImage::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit mouseMoved(at.x(), at.y());
}

void GraphImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit mouseReleased(event->button(), at.x(), at.y());
}

void GraphImage::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit mouseLeft();
}
