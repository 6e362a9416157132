// Decoded nodes as CSV rows for spreadsheets and data tools: UTF-8, comma separated, LF lines,
// a header row of English snake_case names, one row per node. The columns:
//   node         index of the node from the start of what is exported, from 0
//   time_s       seconds from the start of what is exported to the node's first byte, six
//                decimals: by the times its recording kept (pauses between segments included),
//                or, for a recording without, the bytes before it at the line rate (10 bits a
//                byte: start bit, 8 data bits, stop bit)
//   laser        laser number of a distance node
//   distance_cm  distance of a distance node in cm
//   echo_lost    1 when a distance node carries no echo (distance 0), else 0
//   kind         the node's kind: 7 for a distance node, the event code 224..255 for an event
//   event_code   the event code as the record writes it ("F0" for "#CARTF0")
//   f1 .. f4     the event record's four fields in the record's order (f1, f3, f4 as unsigned
//                32-bit values, f2 as a signed one, as the decoder reads them)
//   time_utc     when the node's first byte arrived, ISO 8601 in UTC with milliseconds and Z
//                ("2026-12-17T03:27:12.345Z"); empty where the recording kept no time
// Columns that do not apply to a node's kind are empty.
#pragma once

#include "ExportTimes.h"
#include "LaserNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nodecsv {

// Text that grows without clearing the room it takes.
class TextBuffer {
public:
    // Room for at least n more bytes at end().
    char *room(size_t n);
    // Marks the bytes up to at (within the room) as written.
    void setEnd(const char *at) { size_ = size_t(at - bytes_.get()); }
    const char *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The header row, LF included.
const std::string &HeaderRow();

// Whether a node is an event ("#CART" record) node.
inline bool IsEvent(const LaserNode &node)
{
    return node.kind > 127;
}

// An event record's four fields in the record's order, as the decoder reads them (code F4 keeps
// f2 in aux1 and f4 in aux2).
struct EventFields {
    uint32_t f1;
    int32_t f2;
    uint32_t f3;
    uint32_t f4;
};
inline EventFields FieldsOf(const LaserNode &node)
{
    constexpr int16_t kSwappedFieldsCode = 0xF4;
    const bool swapped = node.kind == kSwappedFieldsCode;
    return {uint32_t(node.dist), swapped ? node.aux1 : node.aux2, uint32_t(node.aux3),
            uint32_t(swapped ? node.aux2 : node.aux1)};
}

// Appends the rows of count nodes to out. starts[i] is the offset of node i's first byte from
// byteBase, the recording's byte at which the nodes' bytes begin; firstNode is the index of
// nodes[0]. With eventsOnly, only the event nodes get rows (with their index among all nodes).
class RowFormat {
public:
    // Times counted at baud from the export's byte 0.
    RowFormat(int baud, bool eventsOnly);
    // Times of the export's parts (borrowed; it outlives the rows).
    RowFormat(const ExportTimes &times, bool eventsOnly);
    void append(TextBuffer &out, const LaserNode *nodes, const int32_t *starts, int count, int64_t firstNode,
                int64_t byteBase) const;

    // Longest row, in bytes (an event row with every number at its widest and its UTC time
    // takes about 125).
    static constexpr size_t kLongestRow = 160;

private:
    int baud_;
    bool eventsOnly_;
    const ExportTimes *times_ = nullptr;
};

} // namespace nodecsv
