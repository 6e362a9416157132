/*
 * Records when a segment's bytes arrived as marks, each a byte offset paired with the UTC
 * milliseconds of that byte; bytes between marks are timed by counting at the line rate.
 * SegmentClock builds marks chunk by chunk while recording and appends them to a text side file.
 * ReadSideFile reads that file back. ExtraField packs the marks into an extra-field block that
 * FromExtraFields reads. AddNodeTimes turns marks into node times, and StoreDecoder decodes a
 * segment handed over in pieces into a NodeStore, timing the nodes on the way.
 */
#include "SegmentTime.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace segmenttime {

namespace {

// First line of a side file, followed by the baud; each later line is "<offset> <utcMs>".
constexpr char kSideHeader[] = "lasermon-time 1 ";
constexpr uint8_t kExtraVersion = 1;
constexpr int kExtraHeadBytes = 4;                 // id, size
constexpr int kPayloadHeadBytes = 1 + 4 + 8;       // version, baud, start
// Payload size minus the 13 head bytes must therefore be a multiple of 8.
constexpr int kMarkBytes = 8;                      // offset, ms after the start (32 bits each)

void PutLe(QByteArray &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const QByteArray &in, int at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(uchar(in[at + i])) << (8 * i);
    return value;
}

std::optional<SegmentTime> FromPayload(const QByteArray &payload)
{
    // At least one mark is required: a payload of 13 + 8k bytes with k >= 1 passes, so 29 bytes
    // hold two marks.
    if (payload.size() < kPayloadHeadBytes + kMarkBytes || uchar(payload[0]) != kExtraVersion
        || (payload.size() - kPayloadHeadBytes) % kMarkBytes != 0)
        return std::nullopt;
    SegmentTime time;
    time.baud = int(GetLe(payload, 1, 4));
    const int64_t start = int64_t(GetLe(payload, 5, 8));
    for (int at = kPayloadHeadBytes; at < payload.size(); at += kMarkBytes)
        time.marks.push_back({int64_t(GetLe(payload, at, 4)), start + int64_t(GetLe(payload, at + 4, 4))});
    if (time.baud <= 0)
        return std::nullopt;
    return time;
}

} // namespace

double SegmentTime::UtcOf(int64_t offset) const
{
    // upper_bound finds the first mark past offset, so the one before it is the latest mark at or
    // below offset. This needs marks to be non-empty and sorted by offset.
    const auto after = std::upper_bound(marks.begin(), marks.end(), offset,
                                        [](int64_t o, const Mark &m) { return o < m.offset; });
    // An offset before every mark uses the first mark and counts back from it.
    const Mark &mark = after == marks.begin() ? marks.front() : *(after - 1);
    return double(mark.utcMs) + double(offset - mark.offset) * msPerByte();
}

bool SegmentTime::operator==(const SegmentTime &other) const
{
    return baud == other.baud && marks.size() == other.marks.size()
           && std::equal(marks.begin(), marks.end(), other.marks.begin(),
                         [](const Mark &a, const Mark &b) { return a.offset == b.offset && a.utcMs == b.utcMs; });
}

int64_t NowUtcMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void SegmentClock::Chunk(int64_t offset, int count, const Arrival &arrival)
{
    // Chunks with no known line rate or arrival time, and empty chunks, leave no mark.
    if (arrival.baud <= 0 || arrival.utcMs <= 0 || count <= 0)
        return;
    if (time_.marks.empty())
        time_.baud = arrival.baud;
    // The chunk's first byte is taken to have arrived count byte times before the chunk arrived,
    // but never before notBeforeUtcMs.
    const double chunkStart =
        std::max(double(arrival.utcMs) - count * time_.msPerByte(), double(arrival.notBeforeUtcMs));
    if (time_.marks.empty()) {
        time_.marks.push_back({offset, std::llround(chunkStart)});
        return;
    }
    const Mark &last = time_.marks.back();
    const double counted = double(last.utcMs) + double(offset - last.offset) * time_.msPerByte();
    // A mark is added when the chunk starts more than kLateMs after the time counted from the last
    // mark, or kMarkEveryMs or more after that mark. The max keeps a new mark from ever lying
    // before the counted time.
    if (chunkStart - counted > kLateMs || chunkStart - double(last.utcMs) >= double(kMarkEveryMs))
        time_.marks.push_back({offset, std::llround(std::max(chunkStart, counted))});
}

bool SegmentClock::NeedsNewSegment(const Arrival &arrival) const
{
    return started() && (arrival.baud != time_.baud || int(time_.marks.size()) >= kMaxMarks);
}

void SegmentClock::Reset()
{
    time_ = SegmentTime();
    saved_ = 0;
}

bool SegmentClock::Save(const QString &path)
{
    // saved_ counts the marks already in the file; when there is nothing new, nothing is written.
    if (!started() || saved_ == int(time_.marks.size()))
        return true;
    QFile file(path);
    // The first save truncates the file and writes the header. Later saves append only the marks
    // added since the previous save.
    if (!file.open(saved_ == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append))
        return false;
    QByteArray lines;
    if (saved_ == 0)
        lines += kSideHeader + QByteArray::number(time_.baud) + '\n';
    for (size_t i = size_t(saved_); i < time_.marks.size(); ++i)
        lines += QByteArray::number(qlonglong(time_.marks[i].offset)) + ' '
                 + QByteArray::number(qlonglong(time_.marks[i].utcMs)) + '\n';
    if (file.write(lines) != lines.size() || !file.flush())
        return false;
    // Marks count as saved only after a complete write and flush, so after a failed save the next
    // one writes them again from saved_.
    saved_ = int(time_.marks.size());
    return true;
}

QString SidePath(const QString &segmentPath)
{
    return segmentPath + QStringLiteral(".time");
}

std::optional<SegmentTime> ReadSideFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(int64_t(kMaxMarks) * 40 + 64);
    // Only whole lines: a recording killed while it wrote the last one leaves a part of it.
    const QList<QByteArray> lines = text.left(text.lastIndexOf('\n') + 1).split('\n');
    if (lines.isEmpty() || !lines.front().startsWith(kSideHeader))
        return std::nullopt;
    SegmentTime time;
    bool ok = false;
    // sizeof counts the terminator, so the baud is read from just after the header's trailing
    // space.
    time.baud = lines.front().mid(int(sizeof kSideHeader) - 1).toInt(&ok);
    if (!ok || time.baud <= 0)
        return std::nullopt;
    for (int i = 1; i < lines.size() && int(time.marks.size()) < kMaxMarks; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        bool okOffset = false;
        bool okMs = false;
        const Mark mark{fields.size() == 2 ? fields[0].toLongLong(&okOffset) : 0,
                        fields.size() == 2 ? fields[1].toLongLong(&okMs) : 0};
        if (!okOffset || !okMs)
            break;
        // Reading stops at the first malformed line or at a mark whose offset or time goes
        // backward; the marks before it are kept. The empty field after the last newline ends the
        // loop the same way.
        if (!time.marks.empty() && (mark.offset < time.marks.back().offset || mark.utcMs < time.marks.back().utcMs))
            break;
        time.marks.push_back(mark);
    }
    if (time.marks.empty())
        return std::nullopt;
    return time;
}

QByteArray ExtraField(const SegmentTime &time)
{
    if (time.marks.empty() || time.baud <= 0)
        return QByteArray();
    QByteArray payload;
    payload.append(char(kExtraVersion));
    PutLe(payload, uint32_t(time.baud), 4);
    // Each mark is stored as milliseconds after this start, in 32 bits.
    const int64_t start = time.startUtcMs();
    PutLe(payload, uint64_t(start), 8);
    for (size_t i = 0; i < time.marks.size() && int(i) < kMaxMarks; ++i) {
        const Mark &mark = time.marks[i];
        if (mark.offset > 0xFFFFFFFFLL || mark.utcMs - start > 0xFFFFFFFFLL || mark.utcMs < start)
            break; // beyond what 32 bits hold: the marks before it still tell the time
        PutLe(payload, uint32_t(mark.offset), 4);
        PutLe(payload, uint32_t(mark.utcMs - start), 4);
    }
    QByteArray block;
    PutLe(block, kExtraId, 2);
    PutLe(block, uint16_t(payload.size()), 2);
    return block + payload;
}

std::optional<SegmentTime> FromExtraFields(const QByteArray &extra)
{
    // Walks the blocks by their 2-byte id and 2-byte size. A block that runs past the end stops
    // the walk, and only the first block with kExtraId is read.
    for (int at = 0; at + kExtraHeadBytes <= extra.size();) {
        const int id = int(GetLe(extra, at, 2));
        const int size = int(GetLe(extra, at + 2, 2));
        if (at + kExtraHeadBytes + size > extra.size())
            break;
        if (id == kExtraId)
            return FromPayload(extra.mid(at + kExtraHeadBytes, size));
        at += kExtraHeadBytes + size;
    }
    return std::nullopt;
}

QByteArray ExtraFieldFor(const QString &segmentPath)
{
    const std::optional<SegmentTime> time = ReadSideFile(SidePath(segmentPath));
    return time ? ExtraField(*time) : QByteArray();
}

void AddNodeTimes(const SegmentTime &time, const int32_t *starts, int count, int64_t firstNode, NodeTimes &times,
                  int64_t seenTo)
{
    if (time.marks.empty() || time.baud <= 0)
        return;
    const double msPerByte = time.msPerByte();
    const double msPerNode = kBytesPerPacket * msPerByte;
    size_t m = 0;
    bool lateMark = false;
    for (int k = 0; k < count; ++k) {
        const int64_t offset = starts[k];
        // Advances m to the last mark at or below this node's start. m never moves back, so the
        // starts are taken in non-decreasing order.
        while (m + 1 < time.marks.size() && time.marks[m + 1].offset <= offset) {
            const Mark &before = time.marks[m];
            const Mark &mark = time.marks[++m];
            // lateMark notes that a mark passed beyond seenTo lies more than kLateMs after the
            // time counted from the mark before it: the bytes arrived after a gap.
            lateMark = lateMark
                       || (mark.offset > seenTo
                           && double(mark.utcMs) - (double(before.utcMs) + double(mark.offset - before.offset) * msPerByte)
                                  > kLateMs);
        }
        const double byteMs = double(time.marks[m].utcMs) + double(offset - time.marks[m].offset) * msPerByte;
        const int64_t node = firstNode + k;
        // anchored means times already has an anchor at or before this node, from which the node's
        // time is counted at the anchor's rate.
        const bool anchored = !times.empty() && times.anchors().back().node <= node;
        const double counted = anchored ? times.anchors().back().ms + double(node - times.anchors().back().node) *
                                                                          times.anchors().back().msPerNode
                                        : 0;
        // A node is Set only when there is no anchor, when a late mark was just passed, or when
        // the anchor's count is more than kLateMs off the byte time. Otherwise its time follows
        // from the last anchor.
        if (!anchored || lateMark || std::abs(counted - byteMs) > kLateMs)
            times.Set(node, byteMs, msPerNode, anchored && lateMark);
        lateMark = false;
    }
}

int DecodeTimed(const TLaserDecode &decoder, LaserNode *nodes, int capacity, const uint8_t *data, int length,
                int disMax, const SegmentTime *time, NodeTimes &times)
{
    if (!time)
        return decoder.Decode(nodes, capacity, data, length, disMax);
    // One start slot for each node the decoder may write; a negative capacity gives an empty
    // vector.
    std::vector<int32_t> starts(size_t(std::max(capacity, 0)));
    const int count = decoder.DecodeWithStarts(nodes, starts.data(), capacity, data, length, disMax, false);
    AddNodeTimes(*time, starts.data(), count, 0, times);
    return count;
}

namespace {

// The end of the piece of a stream from `from` on: just after the last end byte (bit 7 set) of
// about kPieceBytes, or the stream's end (also when fewer bytes than that are left). A piece's node
// starts stay in the processor's cache until their nodes are timed.
int PieceEnd(const uint8_t *data, int length, int from)
{
    // Example: from 0 in 100000 bytes, the search goes back from byte 32768 to the last byte with
    // bit 7 set, and the piece ends just after it. Only when there is none back to from does it
    // look forward.
    constexpr int kPieceBytes = 32768;
    if (length - from <= kPieceBytes)
        return length;
    for (int end = from + kPieceBytes; end > from; --end) {
        if (data[end - 1] & 0x80)
            return end;
    }
    for (int end = from + kPieceBytes; end < length; ++end) {
        if (data[end] & 0x80)
            return end + 1;
    }
    return length;
}

} // namespace

StoreDecoder::StoreDecoder(const TLaserDecode &decoder, NodeStore &store, int disMax, const SegmentTime *time,
                           int64_t length)
    : decoder_(decoder), store_(store), disMax_(disMax), time_(time), length_(length), before_(store.count())
{
}

void StoreDecoder::Decode(const uint8_t *data, int size)
{
    if (size <= 0 || full())
        return; // a full store takes no more: the rest is dropped
    // Decoded up to the last end byte with a byte after it: the segment's last bytes are decoded
    // as its end, the way one decode of the whole takes them.
    int cut = size - 1;
    // cut ends just after the last end byte among all bytes but the final one, so the chunk's last
    // byte is always held back.
    while (cut > 0 && !(data[cut - 1] & 0x80))
        --cut;
    // No end byte before the last byte: the chunk joins the held bytes and the same cut is looked
    // for across them.
    if (cut == 0) {
        // The end byte to cut after, if any, is among the bytes kept.
        held_.insert(held_.end(), data, data + size);
        int kept = int(held_.size()) - 1;
        while (kept > 0 && !(held_[size_t(kept - 1)] & 0x80))
            --kept;
        DecodeBytes(held_.data(), kept, false);
        // A full store drops every held byte; otherwise the decoded prefix goes and the rest stays
        // held.
        held_.erase(held_.begin(), held_.begin() + (full() ? std::ptrdiff_t(held_.size()) : kept));
        return;
    }
    int from = 0;
    if (!held_.empty()) {
        // What was kept goes on up to the first end byte here.
        while (!(data[from] & 0x80))
            ++from;
        ++from;
        held_.insert(held_.end(), data, data + from);
        // The held bytes plus this head decode first, which keeps the stream in order and offset_
        // continuous.
        DecodeBytes(held_.data(), int(held_.size()), false);
        held_.clear();
    }
    DecodeBytes(data + from, cut - from, false);
    if (!full())
        held_.assign(data + cut, data + size);
}

int StoreDecoder::Finish()
{
    // The held tail is decoded as the segment's end. The result is the number of nodes added since
    // this decoder was made.
    DecodeBytes(held_.data(), int(held_.size()), true);
    held_.clear();
    return store_.count() - before_;
}

void StoreDecoder::DecodeBytes(const uint8_t *data, int length, bool segmentEnd)
{
    int from = 0;
    while (from < length && !full()) {
        const int end = PieceEnd(data, length, from);
        const bool last = segmentEnd && end == length;
        // room bounds the nodes both by the piece's byte count and by the store's free space.
        const int room = std::min(end - from, store_.capacity() - store_.count());
        // Without a time the starts are not needed but at the segment's end, which a piece
        // cannot stand for.
        const bool withStarts = time_ || last;
        // Room for the piece's starts; grown only, so what is there is not cleared again.
        if (withStarts && starts_.size() < size_t(room))
            starts_.resize(size_t(room));
        const int64_t firstNode = store_.first() + store_.count();
        const int count = decoder_.DecodeInto(store_, withStarts ? starts_.data() : nullptr, room, data + from,
                                              end - from, disMax_, !last);
        if (time_) {
            // Starts come back relative to the piece; adding offset_ + from makes them segment
            // offsets, the way the marks count.
            for (int k = 0; k < count; ++k)
                starts_[size_t(k)] += int32_t(offset_ + from);
            AddNodeTimes(*time_, starts_.data(), count, firstNode, store_.times(), seenTo_);
            // seenTo_ keeps the last start already timed, so a mark at or before it is not counted
            // as late again in a later piece.
            if (count > 0)
                seenTo_ = starts_[size_t(count - 1)];
        }
        // Progress is reported when a piece crosses a kProgressBlock boundary of the segment, but
        // never for the segment's last piece.
        const int64_t block = (offset_ + end) / TLaserDecode::kProgressBlock;
        if (block != (offset_ + from) / TLaserDecode::kProgressBlock && !last)
            decoder_.ReportProgress(int(block), int(length_ / TLaserDecode::kProgressBlock));
        from = end;
    }
    // offset_ advances by every byte passed in, so the next call goes on with the segment's
    // offsets.
    offset_ += length;
}

QString LocalText(int64_t utcMs)
{
    // Local time to the second, for showing; IsoUtc below gives UTC with milliseconds and a Z.
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString IsoUtc(int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace segmenttime
