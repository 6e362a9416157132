#include "FrameJoiner.h"

#include "LoaderFrames.h"

namespace {

uint8_t at(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

// Whether the bytes can be the start of a response: FF, a Len, and a code whose answers have
// that Len (Ack and BaudReply are always 6 bytes; ReadReply/IdReply and EndReply vary).
bool canStartResponse(const QByteArray &bytes)
{
    if (bytes.isEmpty() || at(bytes, 0) != loader::kStart)
        return false;
    if (bytes.size() < 3)
        return bytes.size() < 2 || at(bytes, 1) >= 1;
    const int len = at(bytes, 1);
    switch (at(bytes, 2)) {
    case loader::code::Ack:
    case loader::code::BaudReply: return len == 3;
    case loader::code::ReadReply: return len >= 2;
    case loader::code::EndReply: return len >= 1;
    default: return false;
    }
}

// Bytes a frame starting here still needs (0 when whole); only for bytes that can start one.
int missing(const QByteArray &bytes)
{
    const int whole = bytes.size() < 2 ? 3 : at(bytes, 1) + 3;
    return std::max(0, whole - int(bytes.size()));
}

// Where a frame that the chunk does not finish starts after other bytes (the loader's answer
// came right behind the last bytes of something else); -1 when none does.
int incompleteTail(const QByteArray &chunk)
{
    for (int i = int(chunk.indexOf(char(loader::kStart), 1)); i > 0; i = int(chunk.indexOf(char(loader::kStart), i + 1))) {
        const QByteArray tail = chunk.mid(i);
        if (canStartResponse(tail.left(3)) && missing(tail) > 0)
            return i;
    }
    return -1;
}

} // namespace

std::vector<QByteArray> FrameJoiner::Take(const QByteArray &chunk)
{
    std::vector<QByteArray> ready;
    if (held_.isEmpty()) {
        const int start = canStartResponse(chunk) ? 0 : incompleteTail(chunk);
        if (start < 0 || missing(chunk.mid(start)) == 0) {
            ready.push_back(chunk);
            return ready;
        }
        if (start > 0)
            ready.push_back(chunk.left(start));
        held_ = chunk.mid(start);
        return ready;
    }
    QByteArray bytes = held_ + chunk;
    held_.clear();
    // Skip to the first byte that can start a response.
    while (!bytes.isEmpty() && !canStartResponse(bytes.left(3))) {
        const int next = bytes.indexOf(char(loader::kStart), 1);
        bytes = next < 0 ? QByteArray() : bytes.mid(next);
    }
    if (bytes.isEmpty())
        return ready;
    if (missing(bytes) > 0) {
        held_ = bytes;
        return ready;
    }
    const int whole = at(bytes, 1) + 3;
    ready.push_back(bytes.left(whole));
    if (bytes.size() > whole) {
        for (QByteArray &rest : Take(bytes.mid(whole)))
            ready.push_back(std::move(rest));
    }
    return ready;
}

QByteArray FrameJoiner::Flush()
{
    QByteArray held = held_;
    held_.clear();
    return held;
}
