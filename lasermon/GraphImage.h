// The graph's screen surface (the form's "Image2"): a fixed 2600 x 900 bitmap, created with the
// control, shown from its top-left corner at whatever size the control has. What is drawn
// beyond the bitmap is lost.
#pragma once

#include <QImage>
#include <QWidget>

class GraphImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBitmapWidth = 2600;
    static constexpr int kBitmapHeight = 900;
    // The button-face colour the graph background and labels use.
    static constexpr QRgb kButtonFace = 0xFFF0F0F0;

    explicit GraphImage(QWidget *parent = nullptr);

    QImage &canvas() { return canvas_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage canvas_;
};
