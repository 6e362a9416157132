// The graph's screen surface (the form's "Image2"): a fixed 2600 x 900 bitmap, created with the
// control, shown from its top-left corner at whatever size the control has. What is drawn
// beyond the bitmap is lost. Mouse presses, moves (with or without a button held) and releases
// are passed on as signals in the control's own pixels, and so is the mouse leaving it; wheel
// events go on to the parent.
#pragma once

#include <QImage>
#include <QWidget>

// A bitmap of the graph (Format_RGB32) with its pixels in huge pages where the system has them:
// filled at once, it would otherwise take a page fault for each of its small pages. A null image
// for a size QImage refuses, without asking for its memory.
QImage HugePageImage(int width, int height);

class GraphImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBitmapWidth = 2600;
    static constexpr int kBitmapHeight = 900;
    // The button-face colour the graph background and labels use.
    static constexpr QRgb kButtonFace = 0xFFF0F0F0;

    explicit GraphImage(QWidget *parent = nullptr);

    QImage &canvas() { return canvas_; }
    const QImage &canvas() const { return canvas_; }

signals:
    void mousePressed(Qt::MouseButton button, int x, int y);
    void mouseMoved(int x, int y);
    void mouseReleased(Qt::MouseButton button, int x, int y);
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QImage canvas_;
};
