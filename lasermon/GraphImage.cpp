#include "GraphImage.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

GraphImage::GraphImage(QWidget *parent)
    : QWidget(parent), canvas_(kBitmapWidth, kBitmapHeight, QImage::Format_RGB32)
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
