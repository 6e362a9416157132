#include "GraphImage.h"

#include <QPaintEvent>
#include <QPainter>

GraphImage::GraphImage(QWidget *parent)
    : QWidget(parent), canvas_(kBitmapWidth, kBitmapHeight, QImage::Format_RGB32)
{
    canvas_.fill(kButtonFace);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QColor::fromRgb(kButtonFace)); // beyond the bitmap
    painter.drawImage(area.topLeft(), canvas_, area);
}
