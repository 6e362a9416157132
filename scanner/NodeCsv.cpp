// Decoded nodes as CSV rows.
#include "NodeCsv.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace nodecsv {

namespace {

constexpr int16_t kSwappedFieldsCode = 0xF4; // code 244 keeps f2 in aux1 and f4 in aux2
constexpr int64_t kMicroseconds = 1000000;
constexpr int64_t kBitsPerByte = 10;

char *Put(char *at, int64_t value)
{
    return std::to_chars(at, at + 20, value).ptr;
}

char *Put(char *at, const char *text, size_t size)
{
    std::memcpy(at, text, size);
    return at + size;
}

// Two decimal digits of each value 0..99.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text()
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

// Six digits of value 0..999999, zero-padded.
char *PutSixDigits(char *at, uint32_t value)
{
    for (int i = 2; i >= 0; --i) {
        std::memcpy(at + 2 * i, kPairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    return at + 6;
}

constexpr int kRowsAtOnce = 1024;

} // namespace

char *TextBuffer::room(size_t n)
{
    if (capacity_ - size_ < n) {
        const size_t capacity = std::max(size_ + n, 2 * capacity_);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (size_ > 0)
            std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    return bytes_.get() + size_;
}

const std::string &HeaderRow()
{
    static const std::string header("node,time_s,laser,distance_cm,echo_lost,kind,event_code,f1,f2,f3,f4\n");
    return header;
}

RowFormat::RowFormat(int baud, bool eventsOnly) : baud_(baud), eventsOnly_(eventsOnly) {}

char *RowFormat::putTime(char *at, int64_t byte) const
{
    const int64_t us = (byte * kBitsPerByte * kMicroseconds + baud_ / 2) / baud_;
    at = Put(at, us / kMicroseconds);
    *at++ = '.';
    return PutSixDigits(at, uint32_t(us % kMicroseconds));
}

void RowFormat::append(TextBuffer &out, const LaserNode *nodes, const int32_t *starts, int count, int64_t firstNode,
                       int64_t byteBase) const
{
    static const char kHex[] = "0123456789ABCDEF";
    char *at = out.room(0);
    for (int i = 0; i < count; ++i) {
        const LaserNode &node = nodes[i];
        const bool event = IsEvent(node);
        if (eventsOnly_ && !event)
            continue;
        if (i % kRowsAtOnce == 0 || eventsOnly_) {
            out.setEnd(at);
            at = out.room(size_t(kRowsAtOnce) * kLongestRow);
        }
        at = Put(at, firstNode + i);
        *at++ = ',';
        at = putTime(at, byteBase + starts[i]);
        if (!event) {
            *at++ = ',';
            at = Put(at, node.laser);
            *at++ = ',';
            at = Put(at, node.dist);
            at = Put(at, node.dist == 0 ? ",1," : ",0,", 3);
            at = Put(at, node.kind);
            at = Put(at, ",,,,,\n", 6);
            continue;
        }
        const bool swapped = node.kind == kSwappedFieldsCode;
        at = Put(at, ",,,,", 4);
        at = Put(at, node.kind);
        *at++ = ',';
        *at++ = kHex[(node.kind >> 4) & 0xF];
        *at++ = kHex[node.kind & 0xF];
        *at++ = ',';
        at = Put(at, uint32_t(node.dist));
        *at++ = ',';
        at = Put(at, swapped ? node.aux1 : node.aux2);
        *at++ = ',';
        at = Put(at, uint32_t(node.aux3));
        *at++ = ',';
        at = Put(at, uint32_t(swapped ? node.aux2 : node.aux1));
        *at++ = '\n';
    }
    out.setEnd(at);
}

} // namespace nodecsv
