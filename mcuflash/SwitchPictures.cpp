/*
 * Paints the open/close button's picture into a transparent 32 x 32 pixmap: a gradient lamp, green
 * for an open port and grey for a closed one, under a power symbol.
 */
#include "SwitchPictures.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

constexpr int kSize = 32;

void drawLamp(QPainter &p, const QColor &light, const QColor &dark)
{
    QRadialGradient glow(QPointF(12, 11), 18);
    glow.setColorAt(0, light);
    glow.setColorAt(1, dark);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(glow);
    p.drawEllipse(QRectF(2, 2, kSize - 4, kSize - 4));
}

// The power symbol: a ring open at the top with a bar through the gap.
void drawPowerSymbol(QPainter &p, const QColor &colour)
{
    p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are sixteenths of a degree: the arc starts at 120 degrees and sweeps 300
    // counter-clockwise to 60, leaving a gap around the top for the bar.
    p.drawArc(QRectF(9, 10, 14, 14), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 7), QPointF(16, 16));
}

} // namespace

QPixmap SwitchPicture(bool portOpen)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    if (portOpen) {
        drawLamp(p, QColor(170, 255, 170), QColor(0, 150, 40));
        drawPowerSymbol(p, Qt::white);
    } else {
        drawLamp(p, QColor(235, 235, 235), QColor(130, 130, 130));
        drawPowerSymbol(p, QColor(80, 80, 80));
    }
    return picture;
}
