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

// Decimal digits of value, which has digits digits.
void PutDigits(char *at, uint64_t value, int digits)
{
    char *end = at + digits;
    while (end - at >= 2) {
        end -= 2;
        std::memcpy(end, kPairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (end != at)
        *at = char('0' + value);
}

int DigitCount(uint64_t value)
{
    int digits = 1;
    for (; value >= 10000; value /= 10000)
        digits += 4;
    return digits + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Two digits of value 0..99.
void PutPair(char *at, uint32_t value)
{
    std::memcpy(at, kPairs.text + 2 * value, 2);
}

// Four digits of value 0..9999, zero-padded.
void PutFour(char *at, uint32_t value)
{
    PutPair(at, value / 100);
    PutPair(at + 2, value % 100);
}

// Unsigned decimal value; the common values below 10^8 without a loop.
char *PutUnsigned(char *at, uint64_t value)
{
    if (value < 10000) {
        const auto v = uint32_t(value);
        const int digits = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
        char four[4];
        PutFour(four, v);
        std::memcpy(at, four + 4 - digits, 4);
        return at + digits;
    }
    if (value < 100000000) {
        const auto v = uint32_t(value);
        at = PutUnsigned(at, v / 10000);
        PutFour(at, v % 10000);
        return at + 4;
    }
    const int digits = DigitCount(value);
    PutDigits(at, value, digits);
    return at + digits;
}

// Six digits of value 0..999999, zero-padded.
char *PutSixDigits(char *at, uint32_t value)
{
    PutPair(at, value / 10000);
    PutFour(at + 2, value % 10000);
    return at + 6;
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

// Seconds with six decimals of us microseconds.
char *PutTime(char *at, int64_t us)
{
    at = PutUnsigned(at, uint64_t(us / kMicroseconds));
    *at++ = '.';
    return PutSixDigits(at, uint32_t(us % kMicroseconds));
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
    for (int i = 0; i < count; ++i) {
        const LaserNode &node = nodes[i];
        const bool event = IsEvent(node);
        const int64_t us = clock.at(byteBase + starts[i]);
        if (eventsOnly_ && !event)
            continue;
        if (i % kRowsAtOnce == 0 || eventsOnly_) {
            out.setEnd(at);
            at = out.room(size_t(kRowsAtOnce) * kLongestRow);
        }
        at = PutUnsigned(at, uint64_t(firstNode + i));
        *at++ = ',';
        at = PutTime(at, us);
        if (!event) {
            at[0] = ',';
            at[1] = char('0' + (node.laser & 7));
            at[2] = ',';
            at = node.dist >= 0 ? PutUnsigned(at + 3, uint64_t(node.dist)) : Put(at + 3, node.dist);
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
