#include "GraphImage.h"

#include "MemoryAdvice.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cstdlib>

namespace {

// The bitmap, its pixels in huge pages where the system has them: filled at once, it would
// otherwise take a page fault for each of its 2,300 small pages.
QImage MakeCanvas()
{
    constexpr int kBytesPerLine = GraphImage::kBitmapWidth * 4;
    void *pixels = memoryadvice::AllocateHuge(size_t(kBytesPerLine) * GraphImage::kBitmapHeight);
    if (!pixels)
        return QImage(GraphImage::kBitmapWidth, GraphImage::kBitmapHeight, QImage::Format_RGB32);
    return QImage(static_cast<uchar *>(pixels), GraphImage::kBitmapWidth, GraphImage::kBitmapHeight, kBytesPerLine,
                  QImage::Format_RGB32, std::free, pixels);
}

} // namespace

GraphImage::GraphImage(QWidget *parent) : QWidget(parent), canvas_(MakeCanvas())
{
    canvas_.fill(kButtonFace);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void GraphImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QColor::fromRgb(kButtonFace)); // beyond the bitmap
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
