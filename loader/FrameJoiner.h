// Puts the loader's answers back together when the line splits them. The serial component ends
// a chunk after a short idle gap, and a slow line (1200 baud: 8.3 ms a byte) or a USB adapter's
// latency timer leaves gaps inside one answer, so an answer may come in several chunks.
//
// A chunk that starts a response frame (FF, then a Len and a response code that fit together)
// but holds fewer bytes than its Len says is held back (when such a frame starts behind other
// bytes, those are handed on first); the following chunks are added to it until the frame is
// whole, and the whole frame is handed on as one chunk (with whatever came after it, read the
// same way). Every other chunk is handed on unchanged, so complete chunks are read exactly as
// before. Bytes in front of a frame that cannot start one (a stray byte 0xFF,
// the last byte of the baud test stream) are dropped. Held bytes that the line does not
// complete within the join window are handed on as they are (Flush), for the reader to judge.
// No I/O and no clock: the caller says when the window has passed.
#pragma once

#include <QByteArray>
#include <vector>

class FrameJoiner {
public:
    // How long held bytes wait for the rest of their frame: far beyond any gap inside one answer
    // (a USB adapter's latency timer of 16 ms, the chunk's idle time, a byte at 1200 baud), and
    // short beside the shortest answer timeout.
    static constexpr int kJoinWindowMs = 100;

    // The chunks to read now, in order (none while a frame is incomplete).
    std::vector<QByteArray> Take(const QByteArray &chunk);
    // The held bytes, handed on as they are; nothing held afterwards.
    QByteArray Flush();
    void Clear() { held_.clear(); }
    bool Holding() const { return !held_.isEmpty(); }

private:
    QByteArray held_;
};
