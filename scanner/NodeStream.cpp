// Decoding a stream that arrives piece by piece.
#include "NodeStream.h"

#include <algorithm>

namespace {

constexpr uint8_t kEndBit = 0x80;

bool IsEnd(uint8_t byte)
{
    return (byte & kEndBit) != 0;
}

} // namespace

NodeStream::NodeStream(int disMax, Sink sink) : disMax_(disMax), sink_(std::move(sink)) {}

bool NodeStream::add(const uint8_t *data, size_t size)
{
    const uint8_t *const end = data + size;
    if (!held_.empty()) {
        // The held bytes, completed up to the first end byte that has come now.
        const uint8_t *const first = std::find_if(data, end, IsEnd);
        held_.insert(held_.end(), data, first == end ? end : first + 1);
        if (first == end)
            return true;
        data = first + 1;
        if (!decode(held_.data(), held_.size(), true))
            return false;
        held_.clear();
    }
    const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(data), IsEnd);
    const uint8_t *const cut = last.base(); // just after the last end byte, or data when none
    held_.assign(cut, end);
    return decode(data, size_t(cut - data), true);
}

bool NodeStream::finish()
{
    const bool done = decode(held_.data(), held_.size(), false);
    held_.clear();
    return done;
}

bool NodeStream::decode(const uint8_t *data, size_t size, bool more)
{
    while (size > 0) {
        // A piece of about kPieceBytes that ends just after an end byte; the rest when that
        // would leave only a part of a text run.
        size_t piece = size;
        if (size > kPieceBytes) {
            const auto from = std::make_reverse_iterator(data + kPieceBytes);
            const auto last = std::find_if(from, std::make_reverse_iterator(data), IsEnd);
            const uint8_t *cut = last.base();
            if (cut == data) { // no end byte in the first kPieceBytes: up to the next one
                const uint8_t *const next = std::find_if(data + kPieceBytes, data + size, IsEnd);
                cut = next == data + size ? next : next + 1;
            }
            piece = size_t(cut - data);
        }
        const bool last = piece == size && !more;
        // Room for every node: each takes at least two bytes.
        nodes_.resize(std::max(nodes_.size(), piece / 2 + 1));
        const int count = last ? decoder_.Decode(nodes_.data(), int(nodes_.size()), data, int(piece), disMax_)
                               : decoder_.DecodePiece(nodes_.data(), int(nodes_.size()), data, int(piece), disMax_);
        if (count > 0 && !sink_(nodes_.data(), count))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}
