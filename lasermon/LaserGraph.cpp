#include "LaserGraph.h"

#include "Gbk.h"
#include "GraphImage.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

const QString TLaserGraph::kBufferError = QStringLiteral("Err:allocate bitmap buffer failed!");

namespace {

const QColor kBlack = QColor::fromRgb(0, 0, 0);
const QColor kRed = QColor::fromRgb(255, 0, 0);
const QColor kBlue = QColor::fromRgb(0, 0, 255);
const QColor kButtonFace = QColor::fromRgb(GraphImage::kButtonFace);

constexpr int kMaxTicks = 100;
constexpr int kTickSpacing = 100;
constexpr int kGridSpacing = 100;
constexpr int kMaxGridLines = 100;
// Records of a kind above this carry no distance of their own and are not drawn.
constexpr int kLastDrawableKind = 5759;
// Rows at the bottom of a plot that every column covers; a zero distance draws a red tick there.
constexpr int kBottomBand = 6;
constexpr int kLabelCharWidth = 8;
constexpr int kLabelHeight = 20;
// The axis note's top, above the screen's bottom edge: under the horizontal axis line.
constexpr int kAxisNoteAbove = 18;
// The scale caption's place in the plot.
constexpr int kCaptionLeft = 10;
constexpr int kCaptionTop = 10;
constexpr int kCaptionBottom = kCaptionTop + kLabelHeight;
// Where the distances of the grid lines begin: clear of the first few columns of the trace.
constexpr int kGridDistanceLeft = 8;
// Row of the tags of gap marks: below the scale caption.
constexpr int kGapTagTop = 34;
// Event records: their codes (224..255, "#CARTE0" to "#CARTFF"), and the rows of their ticks.
constexpr int kFirstEventKind = 224;
constexpr int kLastEventKind = 255;
constexpr int kEventBand = 12;
// The distance scale in pixels per cm: one zoom step is a factor of 0.9, within 0.9^44 .. 0.9^-20.
constexpr double kDistStep = 0.9;
constexpr double kMaxDistScale = 8.22526333996996;
constexpr double kMinDistScale = 0.00969773729;

// Pens of one pixel whose lines cover both end points.
QPen OnePixelPen(const QColor &colour)
{
    return QPen(colour, 1, Qt::SolidLine, Qt::SquareCap);
}

// Rows top..bottom-1 of column x in colour, clipped to the image as a painter's fill is.
void FillColumn(QImage &image, int x, int top, int bottom, QRgb colour)
{
    if (x < 0 || x >= image.width())
        return;
    const int from = std::max(top, 0);
    const int to = std::min(bottom, image.height());
    if (from >= to)
        return;
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *pixel = reinterpret_cast<QRgb *>(image.scanLine(from)) + x;
    for (int y = from; y < to; ++y, pixel += stride)
        *pixel = colour;
}

std::unique_ptr<QImage> MakeBuffer(int width, int height)
{
    auto image = std::make_unique<QImage>(HugePageImage(width, height));
    if (image->isNull())
        return nullptr;
    return image;
}

} // namespace

TLaserGraph::TLaserGraph(GraphImage *screenCanvas, int maxStrips)
    : MaxStrips(std::clamp(maxStrips, 1, kMaxStripRoom)), Buffer(MakeBuffer(PlotWidth, PlotHeight)),
      ScreenCanvas(screenCanvas)
{
}

void TLaserGraph::SetLayout(int Strips, int screenWidth, int screenHeight)
{
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
    StripCount = std::clamp(Strips, 1, MaxStrips);

    PlotWidth = std::max(ScreenWidth - 50, 200);
    const int h = std::max(ScreenHeight - (20 * StripCount + 63), 100);
    PlotHeight = h / StripCount;
    StripTop[0] = 20;
    for (int i = 1; i < StripCount; ++i)
        StripTop[i] = StripTop[i - 1] + PlotHeight + 20;
    // A bitmap that could not be had is tried again, so a later, smaller layout recovers.
    if (!Buffer || Buffer->size() != QSize(PlotWidth, PlotHeight))
        Buffer = MakeBuffer(PlotWidth, PlotHeight);

    QPainter screen(&ScreenCanvas->canvas());
    screen.setPen(OnePixelPen(kBlack));
    FillBox(screen, 0, 0, ScreenWidth, ScreenHeight, kButtonFace);
    DrawAxes(screen);
    PlotLeft = 30;
    ScreenCanvas->update();
}

void TLaserGraph::PrepareBuffer()
{
    if (Buffer)
        Buffer->fill(GraphImage::kButtonFace); // every pixel is drawn over by the next Draw
}

void TLaserGraph::DrawAxes(QPainter &screen) const
{
    Line(screen, 10, ScreenHeight - 20, ScreenWidth - 20, ScreenHeight - 20, 3);
    Line(screen, 10, 10, 10, ScreenHeight - 20, 3);
    for (int j = 0, x = 30; j < kMaxTicks && x <= PlotWidth + 30; ++j, x += kTickSpacing)
        Line(screen, x, ScreenHeight - 26, x, ScreenHeight - 23, 3);
}

void TLaserGraph::Draw(const NodeStore &Nodes, int FirstIndex, int Count)
{
    DrawRun(NodeRun{nullptr, &Nodes, FirstIndex}, FirstIndex, Count);
}

void TLaserGraph::Draw(const LaserNode *Nodes, int FirstIndex, int Count)
{
    DrawRun(NodeRun{Nodes, nullptr, 0}, FirstIndex, Count);
}

void TLaserGraph::DrawRun(const NodeRun &Nodes, int FirstIndex, int Count)
{
    ++DrawCount;
    QPainter screen(&ScreenCanvas->canvas());
    screen.setPen(OnePixelPen(kBlack));
    if (!Buffer) {
        DrawBufferError(screen);
    } else {
        for (int i = 0; i < StripCount; ++i) {
            DrawStrip(i, Nodes, FirstIndex, Count);
            screen.drawImage(PlotLeft, StripTop[i], *Buffer);
        }
        DrawTimeLabels(screen, FirstIndex);
    }
    ScreenCanvas->update();
}

void TLaserGraph::DrawBufferError(QPainter &screen) const
{
    for (int i = 0; i < StripCount; ++i) {
        FillBox(screen, 30, StripTop[i], PlotWidth - 1, PlotHeight, kButtonFace);
        TextLabel(screen, 40, StripTop[i] + 10, kBufferError, kBlack, kButtonFace);
    }
}

void TLaserGraph::DrawStrip(int strip, const NodeRun &Nodes, int FirstIndex, int Count)
{
    const int W = PlotWidth;
    const int H = PlotHeight;
    {
        QPainter canvas(Buffer.get());
        canvas.setPen(OnePixelPen(kBlack));
        FillBox(canvas, 0, 0, W, H, kButtonFace);
        Frame(canvas, 0, 0, W - 1, H - 1);
    }
    // The columns go straight into the bitmap's pixels, with no painter open on it: a painter's
    // fill of a one-pixel-wide box costs a call per row, and the columns cover most of the plot
    // several times a second.
    const float scale = DistScale[strip];
    if (TimeZoom > 0)
        DrawColumnRanges(*Buffer, Nodes, Count, scale);
    else
        DrawNodeColumns(*Buffer, Nodes, Count, scale);
    DrawEventMarks(*Buffer, Nodes, Count);
    DrawGapMarks(*Buffer, FirstIndex, Count);

    QPainter canvas(Buffer.get());
    canvas.setPen(OnePixelPen(kBlue));
    for (int n = 0, y = H; n < kMaxGridLines && y >= 0; ++n, y -= kGridSpacing)
        Line(canvas, 0, y, W, y, 1);
    DrawGridDistances(canvas, scale);
    TextLabel(canvas, kCaptionLeft, kCaptionTop, ScaleCaption(scale), kBlack, kButtonFace);
}

// One node (or less) per pixel column: each column shows the first drawable node that falls into
// it; a lost echo (distance 0) is a red tick over the bottom band.
void TLaserGraph::DrawNodeColumns(QImage &plot, const NodeRun &Nodes, int Count, float scale) const
{
    const int W = PlotWidth;
    const int H = PlotHeight;
    int lastX = -1;
    for (int k = 0; k < Count; ++k) {
        const int x = ColumnOf(k);
        if (x > W)
            break;
        const LaserNode node = Nodes[k];
        if (node.kind > kLastDrawableKind || x == lastX)
            continue;
        lastX = x;
        if (node.dist == 0) {
            FillColumn(plot, x, H - kBottomBand, H, kRed.rgb());
            continue;
        }
        FillColumn(plot, x, RowOf(node.dist, scale), H, kBlack.rgb());
    }
}

// Many nodes per pixel column: the column shows all of them. Black reaches up to the nearest
// distance among them (so a short dip, a passing vehicle, is never hidden behind its
// neighbours), grey continues up to the farthest, and a red tick over the bottom band marks a
// lost echo anywhere in the column.
void TLaserGraph::DrawColumnRanges(QImage &plot, const NodeRun &Nodes, int Count, float scale) const
{
    const int W = PlotWidth;
    const int H = PlotHeight;
    const int perColumn = 1 << TimeZoom;
    for (int x = 0, first = 0; first < Count && x <= W; ++x, first += perColumn) {
        const int n = std::min(perColumn, Count - first);
        const ColumnSpan span = Nodes.store ? SpanOf(*Nodes.store, Nodes.first + first, n) : SpanOf(Nodes.records + first, n);
        if (span.measured) {
            const int nearRow = RowOf(span.nearest, scale);
            const int farRow = RowOf(span.farthest, scale);
            FillColumn(plot, x, nearRow, H, kBlack.rgb());
            FillColumn(plot, x, farRow, nearRow, kRangeGrey);
        }
        if (span.lostEcho)
            FillColumn(plot, x, H - kBottomBand, H, kRed.rgb());
    }
}

TLaserGraph::ColumnSpan TLaserGraph::SpanOf(const LaserNode *Nodes, int Count)
{
    ColumnSpan span;
    for (int k = 0; k < Count; ++k)
        span.Add(Nodes[k]);
    return span;
}

void TLaserGraph::ColumnSpan::Add(const LaserNode &node)
{
    if (node.kind > kLastDrawableKind)
        return;
    if (node.dist == 0) {
        lostEcho = true;
    } else if (!measured) {
        measured = true;
        nearest = farthest = node.dist;
    } else {
        nearest = std::min(nearest, node.dist);
        farthest = std::max(farthest, node.dist);
    }
}

// The same span of the store's nodes: the distance words from the store's block summary (only the
// words of the partial blocks at the run's two ends are read), then the rare whole records one by
// one.
TLaserGraph::ColumnSpan TLaserGraph::SpanOf(const NodeStore &Nodes, int First, int Count)
{
    const NodeSummary &summary = Nodes.summary();
    const NodeSummary::Span words = summary.SpanOf(Nodes.words(), First, Count);
    ColumnSpan span;
    span.measured = words.farthest != 0;
    span.lostEcho = words.lostEcho;
    if (span.measured) {
        span.nearest = int(words.nearestLess + 1);
        span.farthest = int(words.farthest);
    }
    if (words.whole)
        summary.ForEachWhole(Nodes.words(), First, Count, [&](int, uint32_t word) { span.Add(Nodes.Whole(word)); });
    return span;
}

// The top row of a distance's column: at least the bottom band high and clipped at row 1. The
// height is compared before it becomes an integer, so a distance far beyond the plot (an event
// record's number, say) clips instead of overflowing; a negative distance draws the minimum.
int TLaserGraph::RowOf(int dist, float scale) const
{
    const int H = PlotHeight;
    int y = H - kBottomBand;
    if (dist > 0) {
        const float height = float(dist) * scale;
        y = height >= float(H) ? 1 : H - int(height);
        if (y >= H - kBottomBand)
            y = H - kBottomBand;
        else if (y < 1)
            y = 1;
    }
    return y;
}

void TLaserGraph::DrawTimeLabels(QPainter &screen, int FirstIndex) const
{
    for (int j = 0; j < kMaxTicks && 30 + kTickSpacing * j <= PlotWidth + 30; ++j)
        TextLabel(screen, 32 + kTickSpacing * j, ScreenHeight - 50, TimeLabel(FirstIndex + NodesIn(kTickSpacing * j)),
                  kBlack, kButtonFace);
    // Below the axis line, where nothing else is drawn; cleared when there is none.
    FillBox(screen, 32, ScreenHeight - kAxisNoteAbove, ScreenWidth - 52, kAxisNoteAbove - 1, kButtonFace);
    if (!AxisNote.isEmpty())
        TextLabel(screen, 32, ScreenHeight - kAxisNoteAbove, AxisNote, kBlack, kButtonFace);
}

// A gap in the node times: a dashed column where the first node after it is drawn, two pixels
// wide so it shows at every zoom, with a tag at the top saying how long nothing was decoded.
void TLaserGraph::DrawGapMarks(QImage &plot, int FirstIndex, int Count) const
{
    if (!AxisTimes)
        return;
    const int64_t first = AxisOrigin + FirstIndex;
    std::vector<std::pair<int, double>> marks; // column, gap
    for (const NodeTimes::Anchor &gap : AxisTimes->GapsIn(first, first + Count)) {
        const int x = ColumnOf(int(gap.node - first));
        if (x > PlotWidth)
            break;
        for (int y = 0; y < PlotHeight; y += 8) {
            FillColumn(plot, x - 1, y, y + 5, kGapColour);
            FillColumn(plot, x, y, y + 5, kGapColour);
        }
        marks.emplace_back(x, gap.gapMs);
    }
    if (marks.empty())
        return;
    QPainter canvas(&plot);
    for (const auto &[x, gapMs] : marks)
        TextLabel(canvas, x + 3, kGapTagTop, GapTag(gapMs), QColor::fromRgb(kGapColour), kButtonFace);
}

// The scanner's own detections ("#CART" records): its code at the top of the plot at each
// event's column where the code before it leaves room, and a green tick over the top band that
// no code hides.
void TLaserGraph::DrawEventMarks(QImage &plot, const NodeRun &Nodes, int Count) const
{
    std::vector<std::pair<int, int>> marks; // column, code
    const auto mark = [&](int k, const LaserNode &node) {
        if (const int x = ColumnOf(k); x <= PlotWidth && IsEventRecord(node))
            marks.emplace_back(x, node.kind & 0xFF);
    };
    if (const NodeStore *store = Nodes.store) {
        // Events are whole records: only the blocks that hold one are read.
        store->summary().ForEachWhole(store->words(), Nodes.first, Count,
                                      [&](int place, uint32_t word) { mark(place - Nodes.first, store->Whole(word)); });
    } else {
        for (int k = 0; k < Count && ColumnOf(k) <= PlotWidth; ++k)
            mark(k, Nodes[k]);
    }
    if (marks.empty())
        return;
    {
        QPainter canvas(&plot);
        int free = 0; // first column a code may take
        for (const auto &[x, code] : marks) {
            if (x + 3 < free)
                continue;
            const QString text = EventCode(code);
            TextLabel(canvas, x + 3, 0, text, QColor::fromRgb(kEventColour), kButtonFace);
            free = x + 3 + kLabelCharWidth * int(text.size()) + 2;
        }
    }
    for (const auto &mark : marks) {
        FillColumn(plot, mark.first, 0, kEventBand, kEventColour);
        FillColumn(plot, mark.first + 1, 0, kEventBand, kEventColour);
    }
}

QString TLaserGraph::EventCode(int code)
{
    return QString::asprintf("%02X", code & 0xFF);
}

bool TLaserGraph::IsEventRecord(const LaserNode &node)
{
    return node.kind >= kFirstEventKind && node.kind <= kLastEventKind;
}

// The distance of each horizontal grid line, at its left end above it (the plot's left margin is
// too narrow for it); none over the scale caption, none for the line below the plot.
void TLaserGraph::DrawGridDistances(QPainter &canvas, float scale) const
{
    for (int n = 1, y = PlotHeight - kGridSpacing; n < kMaxGridLines && y >= 0; ++n, y -= kGridSpacing) {
        const int top = y - kLabelHeight;
        if (top < kCaptionBottom)
            break;
        TextLabel(canvas, kGridDistanceLeft, top, GridDistance(double(kGridSpacing) * n / double(scale)), kBlue,
                  kButtonFace);
    }
}

// Whole cm below 10 m, m with one decimal below 100 m, whole m beyond (as the text rounds).
QString TLaserGraph::GridDistance(double cm)
{
    if (std::lround(cm) < 1000)
        return QStringLiteral("%1cm").arg(std::lround(cm));
    if (std::lround(cm / 10) < 1000)
        return QStringLiteral("%1m").arg(cm / 100, 0, 'f', 1);
    return QStringLiteral("%1m").arg(std::lround(cm / 100));
}

bool TLaserGraph::OnScaleCaption(int X, int Y) const
{
    const QString caption = ScaleCaption(DistScale[0]);
    const int x = X - PlotLeft - kCaptionLeft;
    const int y = Y - StripTop[0] - kCaptionTop;
    return x >= 0 && x < kLabelCharWidth * int(caption.size()) && y >= 0 && y < kLabelHeight;
}

QString TLaserGraph::ScaleCaption(float scale) const
{
    return QString::asprintf("%d,%0.3f", TimeZoom, double(scale));
}

QString TLaserGraph::GapTag(double gapMs)
{
    return QStringLiteral("间断 %1s").arg(gapMs / 1000.0, 0, 'f', 1);
}

QString TLaserGraph::TimeLabel(int n) const
{
    if (AxisTimes) {
        const std::optional<double> ms = AxisTimes->TimeOf(AxisOrigin + n);
        return ms ? QString::asprintf("%0.2fs  ", (*ms - AxisOriginMs) / 1000.0) : QStringLiteral("—  ");
    }
    const float thousands = float(n * 0.001);
    return QString::asprintf("%0.3f  ", double(thousands));
}

int TLaserGraph::ColumnOf(int k) const
{
    return TimeZoom >= 0 ? k >> TimeZoom : k << -TimeZoom;
}

int TLaserGraph::NodesIn(int x) const
{
    return TimeZoom >= 0 ? x << TimeZoom : x >> -TimeZoom;
}

int TLaserGraph::SetTimeZoom(int Shift)
{
    TimeZoom = Shift;
    return GetViewNodes();
}

int TLaserGraph::GetViewNodes() const
{
    const int n = NodesIn(PlotWidth);
    return n > 0 ? n : 100;
}

int TLaserGraph::HitStrip(int X, int Y) const
{
    if (X <= PlotLeft || X >= PlotLeft + PlotWidth)
        return 0;
    for (int i = 0; i < StripCount; ++i) {
        if (StripTop[i] < Y && Y < StripTop[i] + PlotHeight)
            return i + 1;
    }
    return 0;
}

// The bound is tested before the step, so one step may pass it once; the next sets the bound.
void TLaserGraph::ZoomDistanceIn(int Strip)
{
    float &scale = DistScale[Strip];
    if (scale < kMaxDistScale)
        scale = float(scale / kDistStep);
    else
        scale = kMaxDistScaleSet;
}

void TLaserGraph::SetDistScale(int Strip, float Scale)
{
    DistScale[Strip] = std::clamp(Scale, kMinDistScaleSet, kMaxDistScaleSet);
}

void TLaserGraph::ZoomDistanceOut(int Strip)
{
    float &scale = DistScale[Strip];
    if (scale > kMinDistScale)
        scale = float(scale * kDistStep);
    else
        scale = kMinDistScaleSet;
}

void TLaserGraph::TextLabel(QPainter &canvas, int x, int y, const QString &text, QColor fore, QColor back)
{
    const QRect box(x, y, kLabelCharWidth * int(gbk::encode(text).size()), kLabelHeight);
    const QPen pen = canvas.pen();
    canvas.fillRect(box, back);
    canvas.setPen(fore);
    canvas.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    canvas.setPen(pen);
}

void TLaserGraph::FillBox(QPainter &canvas, int x, int y, int w, int h, QColor colour)
{
    canvas.fillRect(QRect(x, y, w, h), colour);
}

void TLaserGraph::Line(QPainter &canvas, int x1, int y1, int x2, int y2, int width)
{
    const int before = (width - 1) / 2;
    if (x1 == x2 || y1 == y2) {
        // The pixels such a line covers form a rectangle; filling it is the fast way to draw it.
        const QRect along(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
        const QRect span = x1 == x2 ? along.adjusted(-before, 0, width - 1 - before, 0)
                                    : along.adjusted(0, -before, 0, width - 1 - before);
        canvas.fillRect(span, canvas.pen().color());
        return;
    }
    const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
    for (int offset = -before; offset < width - before; ++offset) {
        const int dx = steep ? offset : 0;
        const int dy = steep ? 0 : offset;
        canvas.drawLine(x1 + dx, y1 + dy, x2 + dx, y2 + dy);
    }
}

void TLaserGraph::Frame(QPainter &canvas, int x, int y, int w, int h)
{
    Line(canvas, x, y, x + w, y, 1);
    Line(canvas, x + w, y, x + w, y + h, 1);
    Line(canvas, x + w, y + h, x, y + h, 1);
    Line(canvas, x, y + h, x, y, 1);
}
