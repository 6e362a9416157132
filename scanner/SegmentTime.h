// When the bytes of a recorded segment arrived. A segment's time is its start (UTC, ms), the
// line rate it was recorded at, and a short index of marks (byte offset, UTC ms when that byte
// arrived): one at offset 0, one wherever the bytes came later than the line rate allows by more
// than kLateMs (a pause of the scanner, bytes the line lost), and one at least every
// kMarkEveryMs. Every other byte's time is counted from the mark before it at the line's rate.
//
// The recorder keeps it with a SegmentClock and writes it, as the segment grows, into a side
// file beside the segment file (its path + ".time", text lines appended, so a killed recording
// and a kept segment keep it). Adding the segment to its archive puts the time into the entry's
// extra field (id kExtraId, in the local header and in the central directory; every ZIP tool
// skips extra fields it does not know) and removes the side file. The segment's own bytes are
// never touched. Recordings made before carry none: reading them gives nothing.
#pragma once

#include "LaserNode.h"
#include "NodeStore.h"
#include "NodeTimes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace segmenttime {

constexpr double kLateMs = 50;
constexpr int64_t kMarkEveryMs = 60000;
// The extra field's id ("LT"), and the most marks one holds: an extra field takes at most
// 65,535 bytes, a local header's and a central record's extra fields together with minizip's
// own Zip64 field too; a segment whose marks reach this many ends, and the next one begins.
constexpr uint16_t kExtraId = 0x544C;
constexpr int kMaxMarks = 8000;

// Bits on the line per byte: start bit, 8 data bits, stop bit; and the bytes of the scanner's
// usual distance packet, by which a count of nodes is turned into time.
constexpr int kBitsPerByte = 10;
constexpr int kBytesPerPacket = 3;

struct Mark {
    int64_t offset = 0; // byte of the segment
    int64_t utcMs = 0;  // when it arrived
};

struct SegmentTime {
    int baud = 0;
    std::vector<Mark> marks; // the first at offset 0; offsets and times never go back

    int64_t startUtcMs() const { return marks.empty() ? 0 : marks.front().utcMs; }
    double msPerByte() const { return baud > 0 ? 1000.0 * kBitsPerByte / baud : 0; }
    // When the byte at offset arrived, by the mark before it.
    double UtcOf(int64_t offset) const;
    bool operator==(const SegmentTime &other) const;
};

// The time of a chunk handed to the recorder: when the tick that read it took it from the line
// (its last byte had arrived by then), the line's rate (0: not known, no time is kept), and when
// the chunk before it was taken (or the line was opened): none of its bytes came before that,
// even when it holds more bytes than the line carries in the time between (a peer that sent a
// backlog at once, as a simulator on a pseudo terminal does).
struct Arrival {
    int64_t utcMs = 0;
    int baud = 0;
    int64_t notBeforeUtcMs = 0;
};
// Now, in UTC milliseconds.
int64_t NowUtcMs();

// The time of the segment being recorded.
class SegmentClock {
public:
    // A chunk of count bytes at offset of the segment (the bytes before it in the segment).
    void Chunk(int64_t offset, int count, const Arrival &arrival);
    // Whether a chunk arriving so must begin a new segment: the line rate changed, or the
    // index is full.
    bool NeedsNewSegment(const Arrival &arrival) const;
    bool started() const { return !time_.marks.empty(); }
    const SegmentTime &time() const { return time_; }
    // The next segment begins: nothing kept, and the side file is written anew.
    void Reset();
    // Appends what the side file at path lacks; false when it cannot be written.
    bool Save(const QString &path);

private:
    SegmentTime time_;
    int saved_ = 0; // marks in the side file
};

// The side file of the segment file at segmentPath.
QString SidePath(const QString &segmentPath);
// The time a side file holds; nothing when there is none or it holds no start.
std::optional<SegmentTime> ReadSideFile(const QString &path);

// The extra field block (id, size, data) that carries time; empty for a segment without time.
QByteArray ExtraField(const SegmentTime &time);
// The time in a run of extra field blocks; nothing when none of them carries it.
std::optional<SegmentTime> FromExtraFields(const QByteArray &extra);
// The extra field block for the segment file at segmentPath from its side file; empty if none.
QByteArray ExtraFieldFor(const QString &segmentPath);

// Anchors the times of nodes firstNode.. of a decoded segment in times: starts[k] is the byte
// offset of node k's first byte. Where counting nodes at the line rate departs from the bytes'
// times by more than kLateMs, a node is anchored anew; a mark later than the bytes before it
// allow is a gap. seenTo: for nodes that follow others already timed, the offset of the last of
// those (the marks up to it were met then, and make no gap again).
void AddNodeTimes(const SegmentTime &time, const int32_t *starts, int count, int64_t firstNode, NodeTimes &times,
                  int64_t seenTo = -1);

// Decodes a segment's bytes as decoder.Decode does; with a time, the nodes' times go to times
// (numbered from 0) as AddNodeTimes sets them.
int DecodeTimed(const TLaserDecode &decoder, LaserNode *nodes, int capacity, const uint8_t *data, int length,
                int disMax, const SegmentTime *time, NodeTimes &times);
// Decodes a segment handed over in buffers of any size into a node store (after the records it
// holds, as many as it has room for, their times into the store's as AddNodeTimes sets them),
// giving the records one decode of the whole segment gives. A buffer is decoded where it lies,
// straight into the store, in pieces cut just after an end byte (bit 7 set) that has more bytes
// after it, so only a piece's starts are held at a time; the few bytes after the last such end
// byte are kept to wait for the rest. Progress goes to the decoder's hook as Decode reports it, out of length,
// the segment's size. Calls may come from different threads, one at a time.
class StoreDecoder {
public:
    StoreDecoder(const TLaserDecode &decoder, NodeStore &store, int disMax, const SegmentTime *time, int64_t length);
    // The next bytes of the segment; they are not needed once the call has returned.
    void Decode(const uint8_t *data, int size);
    // The segment has ended: decodes the rest; the number of records added in all.
    int Finish();

private:
    // Decodes all length bytes at data, the segment's bytes from offset_ on, which end just
    // after an end byte or (segmentEnd) where the segment does.
    void DecodeBytes(const uint8_t *data, int length, bool segmentEnd);
    bool full() const { return store_.count() >= store_.capacity(); }

    const TLaserDecode &decoder_;
    NodeStore &store_;
    const int disMax_;
    const SegmentTime *const time_;
    const int64_t length_;
    const int before_;
    std::vector<uint8_t> held_; // the segment's bytes from offset_ on, not yet decoded
    int64_t offset_ = 0;        // the segment's offset of the first byte not decoded
    int64_t seenTo_ = -1;       // the offset of the last node timed
    std::vector<int32_t> starts_;
};

// "2026-12-17 03:27:12" in local time, and ISO 8601 in UTC with milliseconds and Z.
QString LocalText(int64_t utcMs);
QString IsoUtc(int64_t utcMs);

} // namespace segmenttime
