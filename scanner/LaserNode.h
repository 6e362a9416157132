// The scanner's stream decoded into node records. The stream mixes binary distance packets
// (2 to 5 bytes, bit 7 set on the last byte only) with ASCII "#CART" event records;
// TLaserDecode turns any run of such bytes into LaserNode records and keeps no state between
// calls, so a packet or record cut by the end of a buffer is lost.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

#pragma pack(push, 1)
struct LaserNode {
    uint8_t tag;   // carries nothing from the stream
    uint8_t laser; // laser number of a distance node, 0 for events
    int16_t kind;  // 7 for a distance node, the event code 224..255 for an event
    int32_t dist;  // distance in cm, or the event's first field
    int32_t aux1;
    int32_t aux2;
    int32_t aux3;
};
#pragma pack(pop)

static_assert(sizeof(LaserNode) == 20, "a node record is 20 bytes");
static_assert(offsetof(LaserNode, tag) == 0 && offsetof(LaserNode, laser) == 1 && offsetof(LaserNode, kind) == 2
                  && offsetof(LaserNode, dist) == 4 && offsetof(LaserNode, aux1) == 8
                  && offsetof(LaserNode, aux2) == 12 && offsetof(LaserNode, aux3) == 16,
              "node record fields at their file offsets");

constexpr int16_t kDistanceNodeKind = 7;

class NodeStore;

// Receives the decoder's progress: text, blocks of 256 KiB consumed, blocks in all.
using ProgressSink = std::function<void(const QString &text, int position, int max)>;

class TLaserDecode {
public:
    TLaserDecode();

    // The hook that receives progress reports of long decodes; may pump the event loop.
    void SetProgressSink(ProgressSink sink);

    // Decodes Length bytes at Data into Nodes[0..], at most Capacity records; packets with a
    // distance above DisMax are consumed without a node. Returns the number of nodes written.
    int Decode(LaserNode *Nodes, int Capacity, const uint8_t *Data, int Length, int DisMax) const;
    // Decodes a piece of a longer stream, cut just after an end byte (bit 7 set) with more of
    // the stream to follow: the nodes are those that one Decode of the whole stream gives for
    // these bytes, so the pieces of a stream cut at end bytes, decoded in turn, give the nodes
    // of the whole. Reports no progress. A piece that does not end with an end byte is decoded
    // as a whole stream.
    int DecodePiece(LaserNode *Nodes, int Capacity, const uint8_t *Data, int Length, int DisMax) const;
    // Decode or DecodePiece (piece true) that also writes, for each node, the offset from Data of
    // its first byte (the packet's first byte, or the "#" of an event record) to Starts[0..].
    int DecodeWithStarts(LaserNode *Nodes, int32_t *Starts, int Capacity, const uint8_t *Data, int Length,
                         int DisMax, bool piece) const;
    // DecodeWithStarts, or without Starts Decode or DecodePiece (piece true), into a node store:
    // the records, at most Capacity and no more than it has room for, are added after those it
    // holds as Append adds them, but each distance node goes straight into its word.
    int DecodeInto(NodeStore &store, int32_t *Starts, int Capacity, const uint8_t *Data, int Length, int DisMax,
                   bool piece) const;

    static constexpr int kProgressBlock = 262144;
    // Tells the progress hook that block of blocks (kProgressBlock bytes each) is decoded, for a
    // caller that decodes a long stream in pieces.
    void ReportProgress(int block, int blocks) const;

private:
    // Index of the first byte among the remaining ones with bit 7 set; remaining if none.
    static int FindPacketEnd(const uint8_t *p, int remaining);
    // The packet forms: put the distance node as record i of out and return true when the check
    // bits match and the distance is within DisMax; otherwise put nothing.
    template <class Out>
    static bool DecodePacket2(const uint8_t *p, int DisMax, Out &out, int i);
    template <class Out>
    static bool DecodePacket3(const uint8_t *p, int DisMax, Out &out, int i);
    // The 3-byte packets from p on, while they are well formed and start at least 3 bytes before
    // end and count is below Capacity, decoded as DecodePacket3 does; returns where it stopped.
    // With starts, the offset of each packet from data goes to starts[count] as well.
    template <bool kStarts, class Out>
    static const uint8_t *DecodePacket3Run(const uint8_t *p, const uint8_t *end, int DisMax, Out out, int Capacity,
                                           int &count, const uint8_t *data, int32_t *starts);
    // Check values of the two packet forms, from the bit counts of the covered bytes.
    static int GetCrcPackage3Byte(uint8_t b, uint8_t c);
    static int GetCrcPackage2Byte(uint8_t a, uint8_t b);
    // Where the records go, an Out: Distance(i, laser, distance) puts a distance node as record
    // i, Record(i, node) any record; records are put in the order of i, and each stays.
    //
    // A run of bytes without end byte: its "#CART" event records, at most Room of them, put as
    // records at, at + 1 and on; with Starts, each record's offset from Run plus base goes to
    // Starts[0..] as well.
    template <class Out>
    static int ScanTextRun(const uint8_t *Run, int n, Out &out, int at, int Room, int32_t *Starts, int base);

    // Decode, or DecodePiece when piece is true, putting the records into out from record 0 on;
    // with kStarts the node offsets go to Starts.
    template <bool kStarts, class Out>
    int DecodeSpan(Out &out, int32_t *Starts, int Capacity, const uint8_t *Data, int Length, int DisMax,
                   bool piece) const;

    ProgressSink progressSink_;
};
