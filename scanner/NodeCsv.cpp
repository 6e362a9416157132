// Decoded nodes as CSV rows.
#include "NodeCsv.h"

#include "DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace nodecsv {

namespace {

using decimaltext::PutPair;
using decimaltext::PutQuad;
using decimaltext::PutSmall;
using decimaltext::PutUnsigned;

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

constexpr int kRowsAtOnce = 1024;

// Microseconds from the start of the recording to a byte: (byte * 10 * 10^6) / baud, rounded,
// stepped from one byte to a later one without a division for the usual step.
class ByteClock {
public:
    ByteClock(int64_t baud, int64_t byte) : baud_(baud)
    {
        const int64_t scaled = byte * kBitsPerByte * kMicroseconds + baud / 2;
        us_ = scaled / baud;
        rest_ = scaled % baud;
        byte_ = byte;
    }
    int64_t at(int64_t byte)
    {
        const int64_t step = byte - byte_;
        if (step != step_) {
            step_ = step;
            stepUs_ = step * kBitsPerByte * kMicroseconds / baud_;
            stepRest_ = step * kBitsPerByte * kMicroseconds % baud_;
        }
        byte_ = byte;
        us_ += stepUs_;
        rest_ += stepRest_;
        if (rest_ >= baud_) {
            rest_ -= baud_;
            ++us_;
        }
        return us_;
    }

private:
    int64_t baud_;
    int64_t byte_;
    int64_t us_;
    int64_t rest_;
    int64_t step_ = 0;
    int64_t stepUs_ = 0;
    int64_t stepRest_ = 0;
};

// Text of a number that changes seldom from one row to the next (the node index without its
// last four digits, the whole seconds of the time), kept for the rows that share it.
class CachedNumber {
public:
    // value is below 10^16 (the index over 10^4 and the whole seconds of 64-bit counts are), so
    // its text is copied as one block of 16 bytes.
    char *put(char *at, uint64_t value)
    {
        if (value != value_) {
            value_ = value;
            size_ = size_t(PutUnsigned(text_, value) - text_);
        }
        std::memcpy(at, text_, kCopied);
        return at + size_;
    }

private:
    static constexpr size_t kCopied = 16;
    char text_[24] = {}; // room for any 64-bit value
    size_t size_ = 0;
    uint64_t value_ = UINT64_MAX; // no value given
};

// Seconds with six decimals of us microseconds, a comma after them.
char *PutTime(char *at, CachedNumber &seconds, int64_t us)
{
    const auto whole = uint64_t(us) / uint64_t(kMicroseconds);
    const auto fraction = uint32_t(uint64_t(us) - whole * uint64_t(kMicroseconds));
    at = seconds.put(at, whole);
    at[0] = '.';
    PutPair(at + 1, fraction / 10000);
    PutQuad(at + 3, fraction % 10000);
    at[7] = ',';
    return at + 8;
}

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

void RowFormat::append(TextBuffer &out, const LaserNode *nodes, const int32_t *starts, int count, int64_t firstNode,
                       int64_t byteBase) const
{
    static const char kHex[] = "0123456789ABCDEF";
    if (count <= 0)
        return;
    // Room for every row at once, so the text is not moved while it grows.
    char *at = out.room(eventsOnly_ ? 0 : size_t(count) * kLongestRow);
    ByteClock clock(baud_, byteBase + starts[0]);
    // The node index as its last four digits and the number above them.
    uint64_t high = uint64_t(firstNode) / 10000;
    auto low = uint32_t(uint64_t(firstNode) % 10000);
    CachedNumber highText, seconds;
    for (int i = 0; i < count; ++i, ++low) {
        if (low == 10000) {
            low = 0;
            ++high;
        }
        const LaserNode &node = nodes[i];
        const bool event = IsEvent(node);
        const int64_t us = clock.at(byteBase + starts[i]);
        if (eventsOnly_ && !event)
            continue;
        if (i % kRowsAtOnce == 0 || eventsOnly_) {
            out.setEnd(at);
            at = out.room(size_t(kRowsAtOnce) * kLongestRow);
        }
        at = high == 0 ? PutSmall(at, low) : PutQuad(highText.put(at, high), low);
        *at++ = ',';
        at = PutTime(at, seconds, us);
        if (!event) {
            at[0] = char('0' + (node.laser & 7));
            at[1] = ',';
            at = uint32_t(node.dist) < 10000 ? PutSmall(at + 2, uint32_t(node.dist)) : Put(at + 2, node.dist);
            if (node.kind == kDistanceNodeKind) {
                at = Put(at, node.dist == 0 ? ",1,7,,,,,\n" : ",0,7,,,,,\n", 10);
                continue;
            }
            at = Put(at, node.dist == 0 ? ",1," : ",0,", 3);
            at = Put(at, node.kind);
            at = Put(at, ",,,,,\n", 6);
            continue;
        }
        const bool swapped = node.kind == kSwappedFieldsCode;
        at = Put(at, ",,,", 3);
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
