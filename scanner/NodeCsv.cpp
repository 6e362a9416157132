// Decoded nodes as CSV rows.
#include "NodeCsv.h"

#include "DecimalText.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace nodecsv {

namespace {

using decimaltext::PutPair;
using decimaltext::PutQuad;
using decimaltext::PutSmall;
using decimaltext::PutUnsigned;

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

// The end of a row: the UTC time of a timed node ("2026-12-17T03:27:12.345Z", the text up to the
// seconds kept for the rows of the same second), then the line's end.
class UtcText {
public:
    char *put(char *at, const std::optional<int64_t> &utcMs)
    {
        *at++ = ',';
        if (utcMs) {
            const int64_t second = *utcMs >= 0 ? *utcMs / 1000 : (*utcMs - 999) / 1000;
            if (second != second_) {
                second_ = second;
                const std::string text = QDateTime::fromSecsSinceEpoch(second, Qt::UTC)
                                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."))
                                             .toStdString();
                std::memcpy(prefix_, text.data(), kPrefix);
            }
            std::memcpy(at, prefix_, kPrefix);
            at += kPrefix;
            const auto ms = uint32_t(*utcMs - second * 1000);
            *at++ = char('0' + ms / 100);
            PutPair(at, ms % 100);
            at[2] = 'Z';
            at += 3;
        }
        *at++ = '\n';
        return at;
    }

private:
    static constexpr size_t kPrefix = 20; // "2026-12-17T03:27:12."
    char prefix_[kPrefix] = {};
    int64_t second_ = INT64_MIN;
};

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
    static const std::string header("node,time_s,laser,distance_cm,echo_lost,kind,event_code,f1,f2,f3,f4,time_utc\n");
    return header;
}

RowFormat::RowFormat(int baud, bool eventsOnly) : baud_(baud), eventsOnly_(eventsOnly) {}

RowFormat::RowFormat(const ExportTimes &times, bool eventsOnly)
    : baud_(times.baud()), eventsOnly_(eventsOnly), times_(&times)
{
}

void RowFormat::append(TextBuffer &out, const LaserNode *nodes, const int32_t *starts, int count, int64_t firstNode,
                       int64_t byteBase) const
{
    static const char kHex[] = "0123456789ABCDEF";
    if (count <= 0)
        return;
    // Room for every row at once, so the text is not moved while it grows.
    char *at = out.room(eventsOnly_ ? 0 : size_t(count) * kLongestRow);
    // The part the piece belongs to (a piece never runs over the end of its part): its recorded
    // time, or its bytes counted from where its run of counted parts begins.
    const std::shared_ptr<const ExportTimes::Part> part = times_ ? times_->PartAt(byteBase + starts[0]) : nullptr;
    const segmenttime::SegmentTime *recorded = part && part->time ? &*part->time : nullptr;
    const int64_t countedFrom = part ? part->countedFrom : 0;
    const int64_t usAtCounted = part ? part->usAtCounted : 0;
    ByteClock clock(baud_, byteBase + starts[0] - countedFrom);
    UtcText utc;
    std::optional<int64_t> utcMs;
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
        int64_t us = 0;
        if (recorded) {
            const double arrived = recorded->UtcOf(byteBase + starts[i] - part->byte);
            us = std::llround((arrived - part->utcAtZero) * 1000.0);
            utcMs = std::llround(arrived);
        } else {
            us = usAtCounted + clock.at(byteBase + starts[i] - countedFrom);
        }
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
                at = utc.put(Put(at, node.dist == 0 ? ",1,7,,,,," : ",0,7,,,,,", 9), utcMs);
                continue;
            }
            at = Put(at, node.dist == 0 ? ",1," : ",0,", 3);
            at = Put(at, node.kind);
            at = utc.put(Put(at, ",,,,,", 5), utcMs);
            continue;
        }
        const EventFields fields = FieldsOf(node);
        at = Put(at, ",,,", 3);
        at = Put(at, node.kind);
        *at++ = ',';
        *at++ = kHex[(node.kind >> 4) & 0xF];
        *at++ = kHex[node.kind & 0xF];
        *at++ = ',';
        at = Put(at, fields.f1);
        *at++ = ',';
        at = Put(at, fields.f2);
        *at++ = ',';
        at = Put(at, fields.f3);
        *at++ = ',';
        at = Put(at, fields.f4);
        at = utc.put(at, utcMs);
    }
    out.setEnd(at);
}

} // namespace nodecsv
