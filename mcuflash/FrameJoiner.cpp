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

} // namespace

std::vector<QByteArray> FrameJoiner::Take(const QByteArray &chunk)
{
    std::vector<QByteArray> ready;
    if (held_.isEmpty()) {
        if (canStartResponse(chunk) && missing(chunk) > 0)
            held_ = chunk;
        else
            ready.push_back(chunk);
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
