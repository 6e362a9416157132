/*
 * Implements the chunking rule: receive ends an overdue pending chunk before taking new bytes,
 * then cuts full-size chunks off the front, and deadline tells the reader when expire will end the
 * rest.
 */
#include "IdleChunker.h"

IdleChunker::IdleChunker(std::chrono::milliseconds idle, int maxChunk) : idle_(idle), maxChunk_(maxChunk) {}

QList<QByteArray> IdleChunker::receive(const QByteArray &bytes, Clock::time_point now)
{
    QList<QByteArray> full;
    if (bytes.isEmpty())
        return full;
    // Checked before the new bytes join, so bytes after an idle gap start a fresh chunk.
    if (std::optional<QByteArray> ended = expire(now))
        full.append(*ended);
    pending_ += bytes;
    lastByte_ = now;
    while (pending_.size() >= maxChunk_) {
        full.append(pending_.left(maxChunk_));
        pending_.remove(0, maxChunk_);
    }
    return full;
}

std::optional<QByteArray> IdleChunker::expire(Clock::time_point now)
{
    if (pending_.isEmpty() || now - lastByte_ < idle_)
        return std::nullopt;
    return flush();
}

std::optional<IdleChunker::Clock::time_point> IdleChunker::deadline() const
{
    if (pending_.isEmpty())
        return std::nullopt;
    return lastByte_ + idle_;
}

QByteArray IdleChunker::flush()
{
    QByteArray chunk;
    chunk.swap(pending_);
    return chunk;
}
