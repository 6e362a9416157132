/*
 * Keeps the latest progress and outcome of each board and writes them to one stream, either as
 * step lines or as a block of live lines redrawn with ANSI escapes. show drops repeated reports,
 * and when not live it logs only step changes. When live it redraws on a step change, on the first
 * draw, or once kRedrawMs have passed since the last draw. Packet changes in between are kept and
 * appear at the next redraw. ended forces a redraw, and so does close when lines are already on
 * screen.
 */
#include "ProgressView.h"

#include <algorithm>

namespace laserflash {

namespace {

constexpr int kBarWidth = 30;
constexpr int kRedrawMs = 100; // a live line changes at most this often, so the terminal keeps up

QString bar(int done, int total)
{
    // The division rounds down: 7 of 20 packets gives 30×7/20 = 10 marks and 20 dots.
    const int filled = total > 0 ? done * kBarWidth / total : 0;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'))
           + QLatin1Char(']');
}

} // namespace

ProgressView::ProgressView(const QStringList &names, bool live, int columns, std::FILE *out)
    : names_(names), live_(live), columns_(columns), out_(out), progress_(names.size(), BoardProgress{QStringLiteral("starting")}),
      outcome_(names.size(), -1)
{
}

void ProgressView::show(int board, const BoardProgress &progress)
{
    // An unchanged report writes nothing, in either mode.
    if (progress == progress_[board])
        return;
    const bool newStep = progress.step != progress_[board].step;
    progress_[board] = progress;
    if (!live_) {
        if (newStep) {
            const QString packets = progress.packets > 0 ? QStringLiteral(" (%1 packets)").arg(progress.packets) : QString();
            std::fprintf(out_, "%s: %s%s\n", qPrintable(names_[board]), qPrintable(progress.step), qPrintable(packets));
            std::fflush(out_);
        }
        return;
    }
    if (newStep || !sinceDraw_.isValid() || sinceDraw_.elapsed() >= kRedrawMs)
        redraw();
}

void ProgressView::ended(int board, bool success)
{
    outcome_[board] = success ? 1 : 0;
    if (live_)
        redraw();
}

void ProgressView::close()
{
    if (live_ && drawn_ > 0)
        redraw();
    drawn_ = 0;
}

QString ProgressView::liveLine(int board) const
{
    const BoardProgress &p = progress_[board];
    QString line = QStringLiteral("%1: ").arg(names_[board]);
    if (outcome_[board] >= 0)
        return line + (outcome_[board] ? QStringLiteral("done") : QStringLiteral("failed"));
    line += p.step;
    if (p.packets > 0)
        line += QStringLiteral(" %1 %2/%3").arg(bar(p.packet, p.packets)).arg(p.packet).arg(p.packets);
    return line;
}

// Back up over the lines drawn before, then each line cleared and written again.
void ProgressView::redraw()
{
    QString text;
    if (drawn_ > 0)
        text += QStringLiteral("\x1b[%1F").arg(drawn_);
    for (int board = 0; board < names_.size(); ++board)
        text += QStringLiteral("\x1b[2K") + liveLine(board).left(std::max(columns_ - 1, 1)) + QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), out_);
    std::fflush(out_);
    drawn_ = int(names_.size());
    // Restarts the throttle of show.
    sinceDraw_.start();
}

} // namespace laserflash
