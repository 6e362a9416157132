// The stream decoder: frames binary distance packets by bit 7, checks and decodes them, and
// parses the "#CART" event records found in the text between packets.
#include "LaserNode.h"

#include "NodeStore.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t kEndBit = 0x80;
constexpr int kMinTextRun = 11;  // shorter runs between packets hold no record
constexpr int kMinRecord = 9;    // "#CARTxx," and one more byte
constexpr int kMaxF2Chars = 10;
constexpr int16_t kSwappedAuxCode = 0xF4;  // code 244 carries f2 in aux1 and f4 in aux2

constexpr std::array<uint8_t, 256> MakeBitCounts()
{
    std::array<uint8_t, 256> counts{};
    for (int v = 0; v < 256; ++v)
        for (int bits = v; bits != 0; bits >>= 1)
            counts[v] = static_cast<uint8_t>(counts[v] + (bits & 1));
    return counts;
}

// cbit[v]: the number of set bits in v.
constexpr std::array<uint8_t, 256> cbit = MakeBitCounts();

bool IsDecimal(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Value of an upper-case hexadecimal digit, -1 for any other byte.
int UpperHexValue(uint8_t c)
{
    if (IsDecimal(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int HexValue(uint8_t c)
{
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : UpperHexValue(c);
}

bool IsF2Char(uint8_t c)
{
    return HexValue(c) >= 0 || c == 'x' || c == 'X';
}

// Position just after the first comma at or after pos; bound when there is none.
int SkipPastComma(const uint8_t *r, int pos, int bound)
{
    if (pos >= bound)
        return bound;
    const void *comma = std::memchr(r + pos, ',', static_cast<size_t>(bound - pos));
    return comma ? static_cast<int>(static_cast<const uint8_t *>(comma) - r) + 1 : bound;
}

// A decimal field: spaces anywhere are skipped, the value wraps modulo 2^32.
int32_t ReadDecimalField(const uint8_t *r, int &pos, int bound)
{
    uint32_t value = 0;
    for (; pos < bound; ++pos) {
        const uint8_t c = r[pos];
        if (IsDecimal(c))
            value = value * 10u + static_cast<uint32_t>(c - '0');
        else if (c != ' ')
            break;
    }
    return static_cast<int32_t>(value);
}

// Hexadecimal digits as the bits of a 32-bit value; 0 unless there are 1 to 8 valid digits.
int32_t HexText(const uint8_t *text, int len)
{
    if (len < 1 || len > 8)
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < len; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0)
            return 0;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

// Decimal digits as a non-negative 32-bit value; 0 for any other text or a larger value.
int32_t DecimalText(const uint8_t *text, int len)
{
    uint64_t value = 0;
    for (int i = 0; i < len; ++i) {
        if (!IsDecimal(text[i]))
            return 0;
        value = value * 10u + static_cast<uint64_t>(text[i] - '0');
    }
    return value > 2147483647u ? 0 : static_cast<int32_t>(value);
}

// f2: up to 10 characters of 0-9, A-F, a-f, X, x (spaces skipped), read as decimal or, after a
// leading "0x", "0X", "x" or "X", as hexadecimal.
int32_t ReadF2Field(const uint8_t *r, int &pos, int bound)
{
    uint8_t text[kMaxF2Chars];
    int len = 0;
    for (; pos < bound && len < kMaxF2Chars; ++pos) {
        const uint8_t c = r[pos];
        if (IsF2Char(c))
            text[len++] = c;
        else if (c != ' ')
            break;
    }
    if (len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return HexText(text + 2, len - 2);
    if (len >= 1 && (text[0] == 'x' || text[0] == 'X'))
        return HexText(text + 1, len - 1);
    return DecimalText(text, len);
}

// One past the last byte of the record starting at start: a CR or LF ends it and belongs to
// it, so does a byte followed by "#"; otherwise the run's end ends it.
int RecordEnd(const uint8_t *run, int start, int n)
{
    for (int j = start; j < n; ++j) {
        if (run[j] == '\r' || run[j] == '\n')
            return j + 1;
        if (j + 1 < n && run[j + 1] == '#')
            return j + 1;
    }
    return n;
}

// The "#CART" event records of one text run, read in the order they start. A record is read
// with the rest of the run as its bound: its fields follow its first comma, and missing trailing
// fields are taken from the text that follows, so records without a comma of their own all take
// the fields that follow the same comma. The search for a record's first comma goes on from
// where the last search stopped, and the fields that follow a comma are read once, which keeps
// a run of many such records linear in its length.
class EventRecordReader {
public:
    EventRecordReader(const uint8_t *run, int n) : run_(run), n_(n) {}

    // The record at start (later than the last one read) into node; false, node untouched,
    // when it is not an event record.
    bool Read(int start, LaserNode &node)
    {
        const uint8_t *r = run_ + start;
        if (n_ - start < kMinRecord || std::memcmp(r + 1, "CART", 4) != 0)
            return false;
        const int low = UpperHexValue(r[6]);
        if ((r[5] != 'E' && r[5] != 'F') || low < 0)
            return false;
        const auto code = static_cast<int16_t>(UpperHexValue(r[5]) * 16 + low);
        const int comma = FirstCommaFrom(start + 5);
        if (comma + 1 >= n_)
            return false;
        if (comma != fieldsComma_) {
            fields_ = ReadFields(comma + 1);
            fieldsComma_ = comma;
        }
        const bool swapped = code == kSwappedAuxCode;
        node = LaserNode{0, 0, code, fields_.f1, swapped ? fields_.f2 : fields_.f4, swapped ? fields_.f4 : fields_.f2,
                         fields_.f3};
        return true;
    }

private:
    struct Fields {
        int32_t f1, f2, f3, f4;
    };

    // Position of the first comma at or after pos, n_ when there is none; pos never decreases
    // from one call to the next.
    int FirstCommaFrom(int pos)
    {
        if (pos > comma_) {
            const void *found = std::memchr(run_ + pos, ',', static_cast<size_t>(n_ - pos));
            comma_ = found ? static_cast<int>(static_cast<const uint8_t *>(found) - run_) : n_;
        }
        return comma_;
    }

    // The four fields from pos on, each after the next comma; every read stays within the run.
    Fields ReadFields(int pos) const
    {
        Fields f{};
        f.f1 = ReadDecimalField(run_, pos, n_);
        pos = SkipPastComma(run_, pos, n_);
        f.f2 = ReadF2Field(run_, pos, n_);
        pos = SkipPastComma(run_, pos, n_);
        f.f3 = ReadDecimalField(run_, pos, n_);
        pos = SkipPastComma(run_, pos, n_);
        f.f4 = ReadDecimalField(run_, pos, n_);
        return f;
    }

    const uint8_t *run_;
    int n_;
    int comma_ = -1;       // the last comma found
    int fieldsComma_ = -1; // the comma that fields_ follow
    Fields fields_{};
};

// Records written out whole into an array of them.
struct NodeArrayOut {
    LaserNode *nodes;
    void Distance(int i, uint8_t laser, int distance)
    {
        // Two words and a zero tail instead of seven packed fields: the same 20 bytes, fewer stores.
        const uint64_t head = uint64_t(laser) << 8 | uint64_t(uint16_t(kDistanceNodeKind)) << 16
                              | uint64_t(uint32_t(distance)) << 32;
        const uint64_t zero = 0;
        auto *bytes = reinterpret_cast<unsigned char *>(nodes + i);
        std::memcpy(bytes, &head, 8);
        std::memcpy(bytes + 8, &zero, 8);
        std::memcpy(bytes + 16, &zero, 4);
    }
    void Record(int i, const LaserNode &node) { nodes[i] = node; }
};

bool EndsAtPacketEnd(const uint8_t *data, int length)
{
    return length > 0 && (data[length - 1] & kEndBit) != 0;
}

} // namespace

TLaserDecode::TLaserDecode() = default;

void TLaserDecode::SetProgressSink(ProgressSink sink)
{
    progressSink_ = std::move(sink);
}

void TLaserDecode::ReportProgress(int block, int blocks) const
{
    if (progressSink_)
        progressSink_(QStringLiteral("解析数据文件..."), block, blocks);
}

inline int TLaserDecode::FindPacketEnd(const uint8_t *p, int remaining)
{
    // Packets are short: look at the first bytes one at a time, then eight at a time.
    const int head = std::min(remaining, 8);
    int i = 0;
    for (; i < head; ++i)
        if (p[i] & kEndBit)
            return i;
    constexpr uint64_t kEndBits = 0x8080808080808080u;
    for (; i + 8 <= remaining; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & kEndBits)
            break;
    }
    for (; i < remaining; ++i)
        if (p[i] & kEndBit)
            return i;
    return remaining;
}

inline int TLaserDecode::GetCrcPackage3Byte(uint8_t b, uint8_t c)
{
    return (cbit[b] + cbit[c]) & 0x07;
}

inline int TLaserDecode::GetCrcPackage2Byte(uint8_t a, uint8_t b)
{
    return (cbit[a & 0x1F] + cbit[b]) & 0x03;
}

template <class Out>
inline bool TLaserDecode::DecodePacket3(const uint8_t *p, int DisMax, Out &out, int i)
{
    const uint8_t a = p[0], b = p[1], c = p[2];
    if (GetCrcPackage3Byte(b, c) != ((a >> 4) & 0x07))
        return false;
    const int distance = ((a & 0x01) << 14) | ((b & 0x7F) << 7) | (c & 0x7F);
    if (distance > DisMax)
        return false;
    out.Distance(i, static_cast<uint8_t>((a >> 1) & 0x07), distance);
    return true;
}

template <class Out>
inline bool TLaserDecode::DecodePacket2(const uint8_t *p, int DisMax, Out &out, int i)
{
    const uint8_t a = p[0], b = p[1];
    if (GetCrcPackage2Byte(a, b) != ((a >> 5) & 0x03))
        return false;
    const int distance = ((a & 0x1F) << 7) | (b & 0x7F);
    if (distance > DisMax)
        return false;
    out.Distance(i, static_cast<uint8_t>((a >> 1) & 0x07), distance);
    return true;
}

template <bool kStarts, class Out>
inline const uint8_t *TLaserDecode::DecodePacket3Run(const uint8_t *p, const uint8_t *end, int DisMax, Out out,
                                                     int Capacity, int &count, const uint8_t *data, int32_t *starts)
{
    // At most as many packets as there is room for nodes, so the loop tests only its end.
    const int64_t packets = std::min<int64_t>((end - p) / 3, int64_t(Capacity) - count);
    const uint8_t *const stop = p + 3 * std::max<int64_t>(packets, 0);
    while (p < stop) {
        const uint8_t a = p[0], b = p[1], c = p[2];
        if (((a | b) & kEndBit) != 0 || (c & kEndBit) == 0)
            break;
        p += 3;
        if (GetCrcPackage3Byte(b, c) != ((a >> 4) & 0x07))
            continue;
        const int distance = ((a & 0x01) << 14) | ((b & 0x7F) << 7) | (c & 0x7F);
        if (distance > DisMax)
            continue;
        if constexpr (kStarts)
            starts[count] = static_cast<int32_t>(p - 3 - data);
        out.Distance(count++, static_cast<uint8_t>((a >> 1) & 0x07), distance);
    }
    return p;
}

int TLaserDecode::Decode(LaserNode *Nodes, int Capacity, const uint8_t *Data, int Length, int DisMax) const
{
    NodeArrayOut out{Nodes};
    return DecodeSpan<false>(out, nullptr, Capacity, Data, Length, DisMax, false);
}

int TLaserDecode::DecodePiece(LaserNode *Nodes, int Capacity, const uint8_t *Data, int Length, int DisMax) const
{
    NodeArrayOut out{Nodes};
    return DecodeSpan<false>(out, nullptr, Capacity, Data, Length, DisMax, EndsAtPacketEnd(Data, Length));
}

int TLaserDecode::DecodeWithStarts(LaserNode *Nodes, int32_t *Starts, int Capacity, const uint8_t *Data, int Length,
                                   int DisMax, bool piece) const
{
    NodeArrayOut out{Nodes};
    return DecodeSpan<true>(out, Starts, Capacity, Data, Length, DisMax, piece && EndsAtPacketEnd(Data, Length));
}

int TLaserDecode::DecodeInto(NodeStore &store, int32_t *Starts, int Capacity, const uint8_t *Data, int Length,
                             int DisMax, bool piece) const
{
    NodeStore::Writer out(store);
    const int room = std::min(Capacity, out.room());
    const bool endsAtPacketEnd = piece && EndsAtPacketEnd(Data, Length);
    const int count = Starts ? DecodeSpan<true>(out, Starts, room, Data, Length, DisMax, endsAtPacketEnd)
                             : DecodeSpan<false>(out, nullptr, room, Data, Length, DisMax, endsAtPacketEnd);
    out.Done(count);
    return count;
}

template <bool kStarts, class Out>
int TLaserDecode::DecodeSpan(Out &out, int32_t *Starts, int Capacity, const uint8_t *Data, int Length, int DisMax,
                             bool piece) const
{
    const uint8_t *p = Data;
    const int length = std::max(Length, 0);
    int remaining = length;
    int count = 0;
    int lastBlock = 0;
    // In a piece that ends with an end byte, the last one or two bytes are still decoded as in
    // the whole stream: a stray end byte, or a 2-byte packet.
    const int least = piece ? 0 : 2;
    while (remaining > least && count < Capacity) {
        if (*p & kEndBit) { // a stray end byte
            ++p;
            --remaining;
            continue;
        }
        const int block = (length - remaining) / kProgressBlock;
        if (block != lastBlock) {
            lastBlock = block;
            if (!piece && !kStarts)
                ReportProgress(block, length / kProgressBlock);
        }
        // The common case, a run of well-formed 3-byte packets, up to the next progress block.
        const uint8_t *const runEnd = Data + std::min<int64_t>(length, int64_t(block + 1) * kProgressBlock + 2);
        const uint8_t *const after = DecodePacket3Run<kStarts>(p, runEnd, DisMax, out, Capacity, count, Data, Starts);
        if (after != p) {
            remaining -= int(after - p);
            p = after;
            continue;
        }
        // Most packets are 3 bytes long: look at their second and third bytes first.
        const int e = (p[1] & kEndBit) ? 1 : (p[2] & kEndBit) ? 2 : FindPacketEnd(p, remaining);
        if (e == remaining) {
            // No end byte left: all of it is text. Tested before the packet forms, so a tail of
            // 3 or 4 bytes without end byte is never taken as a packet ending past the buffer.
            return count + ScanTextRun(p, remaining, out, count, Capacity - count, kStarts ? Starts + count : nullptr,
                                       int(p - Data));
        }
        if (e >= 5) {
            // Text up to the two bytes before the end byte, which start the next 3-byte packet.
            count += ScanTextRun(p, e - 2, out, count, Capacity - count, kStarts ? Starts + count : nullptr,
                                 int(p - Data));
            p += e - 2;
            remaining -= e - 2;
            continue;
        }
        // 2-byte packet, or the last three bytes of a 3-, 4- or 5-byte packet.
        const bool decoded = e == 1 ? DecodePacket2(p, DisMax, out, count) : DecodePacket3(p + e - 2, DisMax, out, count);
        if constexpr (kStarts) {
            if (decoded)
                Starts[count] = int32_t(p - Data);
        }
        count += decoded ? 1 : 0;
        p += e + 1;
        remaining -= e + 1;
    }
    return count;
}

template <class Out>
int TLaserDecode::ScanTextRun(const uint8_t *Run, int n, Out &out, int at, int Room, int32_t *Starts, int base)
{
    if (n < kMinTextRun)
        return 0;
    EventRecordReader records(Run, n);
    int count = 0;
    int i = 0;
    while (count < Room && i < n) {
        const void *hash = std::memchr(Run + i, '#', static_cast<size_t>(n - i));
        if (!hash)
            break;
        const int start = static_cast<int>(static_cast<const uint8_t *>(hash) - Run);
        const int end = RecordEnd(Run, start, n);
        LaserNode node;
        if (end - start >= kMinRecord && records.Read(start, node)) {
            out.Record(at + count, node);
            if (Starts)
                Starts[count] = base + start;
            ++count;
        }
        i = end;
    }
    return count;
}
