/*
 * Draws each toolbar picture at run time into a transparent 32-by-32 pixmap. painters() maps a
 * picture index to a drawing function and is built once on first use; picture() prepares an
 * antialiased painter with a dark 1-pixel pen and hands it to that function. An index with no
 * entry gives a blank transparent icon. Each drawing function sets its own brush and pen, and the
 * translate and rotate in gear rely on the painter being created fresh for every picture.
 */
#include "ToolPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>
#include <map>

namespace toolpictures {
namespace {

constexpr int kSize = 32;

void plug(QPainter &p, bool inserted)
{
    // Unplugged, gap 6 shortens the body to 7 wide, moves the pins to x 11 and opens the socket at
    // x 21; plugged, pins span 14 to 18 and touch the socket at 18.
    const int gap = inserted ? 0 : 6;
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(4, 12, 10 - gap / 2, 8);             // plug body
    p.drawRect(14 - gap / 2, 13, 4, 2);              // pins
    p.drawRect(14 - gap / 2, 17, 4, 2);
    p.setBrush(inserted ? QColor(40, 160, 60) : QColor(200, 60, 50));
    p.drawRect(18 + gap / 2, 10, 10, 12);            // socket
}

void gear(QPainter &p)
{
    p.setBrush(QColor(110, 110, 120));
    // Moving the origin to the icon's centre makes each rotate turn about that centre.
    p.translate(16, 16);
    // Each tooth is drawn pointing up, then the painter turns 45 degrees; eight turns make a full
    // circle.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(-2, -14, 4, 6);
        p.rotate(45);
    }
    p.drawEllipse(QPoint(0, 0), 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(0, 0), 4, 4);
}

void disk(QPainter &p)
{
    p.setBrush(QColor(40, 80, 160));
    p.drawRect(4, 4, 24, 24);
    p.setBrush(Qt::white);
    p.drawRect(9, 4, 14, 9);
    p.drawRect(8, 18, 16, 10);
}

void magnifier(QPainter &p, bool plus)
{
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QPoint(13, 13), 9, 9);
    // The handle runs from the lens rim toward the lower right corner.
    p.drawLine(20, 20, 28, 28);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    // This horizontal stroke alone is the minus sign; the plus adds the vertical one.
    p.drawLine(9, 13, 17, 13);
    if (plus)
        p.drawLine(13, 9, 13, 17);
}

void arrows(QPainter &p, bool apart)
{
    p.setPen(QPen(QColor(40, 90, 170), 3));
    p.drawLine(4, 16, 28, 16);
    // Apart: heads at x 4 and 28 with barbs turned inward, so the arrows point outward; together:
    // back -6 puts heads at 14 and 18 pointing toward the centre.
    const int tip = apart ? 4 : 14, tip2 = apart ? 28 : 18, back = apart ? 6 : -6;
    p.drawLine(tip, 16, tip + back, 10);
    p.drawLine(tip, 16, tip + back, 22);
    p.drawLine(tip2, 16, tip2 - back, 10);
    p.drawLine(tip2, 16, tip2 - back, 22);
}

const std::map<int, std::function<void(QPainter &)>> &painters()
{
    // A function-local static, so the table is built on the first call only and shared afterwards.
    static const std::map<int, std::function<void(QPainter &)>> table = {
        {PortClosed, [](QPainter &p) { plug(p, false); }},
        {PortOpen, [](QPainter &p) { plug(p, true); }},
        {SetPage, gear},
        {Save, disk},
        {Start, [](QPainter &p) {
             p.setBrush(QColor(40, 160, 60));
             p.drawPolygon(QPolygon({QPoint(8, 4), QPoint(28, 16), QPoint(8, 28)}));
         }},
        {Pause, [](QPainter &p) {
             p.setBrush(QColor(200, 120, 30));
             p.drawRect(7, 5, 7, 22);
             p.drawRect(18, 5, 7, 22);
         }},
        {Recording, [](QPainter &p) {
             p.setBrush(QColor(210, 30, 30));
             p.drawEllipse(QPoint(16, 16), 11, 11);
         }},
        {GraphPage, [](QPainter &p) {
             p.setPen(QPen(Qt::black, 2));
             p.drawLine(4, 4, 4, 28);
             p.drawLine(4, 28, 28, 28);
             p.setPen(QPen(QColor(30, 120, 200), 2));
             p.drawPolyline(QPolygon({QPoint(6, 22), QPoint(12, 12), QPoint(18, 18), QPoint(27, 6)}));
         }},
        {OpenFile, [](QPainter &p) {
             p.setBrush(QColor(230, 180, 60));
             p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(12, 8), QPoint(15, 11), QPoint(29, 11),
                                     QPoint(29, 27), QPoint(3, 27)}));
         }},
        {ResetBase, [](QPainter &p) {
             p.setPen(QPen(QColor(200, 40, 40), 4));
             p.drawLine(7, 7, 25, 25);
             p.drawLine(25, 7, 7, 25);
         }},
        {TimeZoomIn, [](QPainter &p) { arrows(p, true); }},
        {TimeZoomOut, [](QPainter &p) { arrows(p, false); }},
        {DistZoomIn, [](QPainter &p) { magnifier(p, true); }},
        {DistZoomOut, [](QPainter &p) { magnifier(p, false); }},
    };
    return table;
}

} // namespace

QIcon picture(int index)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    // find and end are taken from the same static table, so the comparison is valid.
    const auto found = painters().find(index);
    if (found != painters().end()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(30, 30, 30), 1));
        found->second(painter);
    }
    return QIcon(pixmap);
}

} // namespace toolpictures
