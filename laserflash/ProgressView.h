// What laserflash shows while its boards are upgraded: on a terminal one live line per board
// (step, bar, packet k of n), redrawn in place; otherwise a line per step of each board, so a log
// reads in order. Lives on the main thread; the boards' threads post to it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdio>

namespace laserflash {

// Where a board's run is: the step in English, and the packet reached in a transfer (0 of 0
// outside one).
struct BoardProgress {
    QString step;
    int packet = 0;
    int packets = 0;
    bool operator==(const BoardProgress &o) const
    {
        return step == o.step && packet == o.packet && packets == o.packets;
    }
};

class ProgressView {
public:
    // names: one per board, as the user typed them; live: redraw lines in place (a terminal)
    // of that many columns, a live line cut to fit so that it never wraps.
    ProgressView(const QStringList &names, bool live, int columns, std::FILE *out);

    void show(int board, const BoardProgress &progress);
    // The board's run has ended: its live line shows the outcome.
    void ended(int board, bool success);
    // Leaves the live lines as they are and moves below them.
    void close();

private:
    QString liveLine(int board) const;
    void redraw();

    const QStringList names_;
    const bool live_;
    const int columns_;
    std::FILE *const out_;
    QVector<BoardProgress> progress_;
    QVector<int> outcome_; // -1 running, 0 failed, 1 succeeded
    int drawn_ = 0;        // live lines on screen
    QElapsedTimer sinceDraw_;
};

} // namespace laserflash
