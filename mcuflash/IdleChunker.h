// The chunking rule of the serial component: received bytes gather into a chunk that ends when
// the line has been idle for the idle time, or when it reaches the largest chunk size. Times are
// the caller's (a monotonic clock), so the rule is exact and runs without waiting; the
// component's reader feeds it the times at which it reads bytes and asks it when to look again.
#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

class IdleChunker {
public:
    using Clock = std::chrono::steady_clock;

    IdleChunker(std::chrono::milliseconds idle, int maxChunk);

    // Bytes received at time now; returns the chunks that are complete with them: first the
    // pending chunk when the line has been idle for the idle time by now, then those the bytes
    // filled to the largest size. A reader held up past the idle time (a busy machine) finds the
    // next bytes before it looks at its idle timer, and cannot tell whether they came after a
    // gap: they start a chunk of their own, so that a slow line, whose bytes come more than the
    // idle time apart, is never held back in one chunk that keeps growing.
    QList<QByteArray> receive(const QByteArray &bytes, Clock::time_point now);
    // The pending chunk when the line has been idle for the idle time at time now, else none.
    std::optional<QByteArray> expire(Clock::time_point now);
    // When the pending chunk ends if nothing more arrives; none while nothing is pending.
    std::optional<Clock::time_point> deadline() const;
    // Hands over whatever is pending (the port is closing); empty when nothing is.
    QByteArray flush();
    // The bytes of the chunk not yet handed over.
    const QByteArray &pending() const { return pending_; }

private:
    const std::chrono::milliseconds idle_;
    const int maxChunk_;
    QByteArray pending_;
    Clock::time_point lastByte_{};
};
