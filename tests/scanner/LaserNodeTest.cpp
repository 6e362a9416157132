// Tests of the stream decoder: packet framing and check bits, the distance limit, "#CART" event
// records and their field rules, capacity, progress reports, and reads kept inside the buffer.
// Every case decoded into records is decoded into a node store as well, which must then hold
// what appending those records gives.
#include "LaserNode.h"
#include "LaserPackets.h"
#include "NodeStore.h"
#include "SummarySpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Compares the whole object byte for byte, so every field counts. gtest's EXPECT_EQ on single
// nodes and on vectors of nodes uses this operator.
bool operator==(const LaserNode &a, const LaserNode &b)
{
    return std::memcmp(&a, &b, sizeof(LaserNode)) == 0;
}

// gtest calls PrintTo to show a node in failure messages; the fields appear in declaration order.
void PrintTo(const LaserNode &n, std::ostream *os)
{
    *os << "{tag " << int(n.tag) << ", laser " << int(n.laser) << ", kind " << n.kind << ", dist " << n.dist
        << ", aux1 " << n.aux1 << ", aux2 " << n.aux2 << ", aux3 " << n.aux3 << "}";
}

namespace {

// Distance limit used when a case gives none. kPacket16384 and the 30000 cm value in the
// check-value test both stay within it.
constexpr int kDefaultDisMax = 30000;

// One byte per character, without a terminating zero, so Text("#CARTE0,1\r") is a run of exactly
// 10 bytes.
Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The fold appends each later part in order. For example, Cat(kPacket300, Bytes{0x80},
// kPacket16384) is 3 + 1 + 3 = 7 bytes.
template <typename... Parts>
Bytes Cat(const Bytes &first, const Parts &...rest)
{
    Bytes all = first;
    (all.insert(all.end(), rest.begin(), rest.end()), ...);
    return all;
}

// The record a distance packet is expected to decode to: tag 0, kind 7, aux fields 0, with the
// laser number and centimetres from the packet.
LaserNode Dist(int laser, int cm)
{
    return LaserNode{0, static_cast<uint8_t>(laser), 7, cm, 0, 0, 0};
}

// Arguments follow the field order kind, dist, aux1, aux2, aux3, not the order of the text fields.
// In the cases below, "#CARTE0,1,2,3,4" gives Event(224, 1, 4, 2, 3): the first field goes to
// dist, the second to aux2, the third to aux3 and the fourth to aux1.
LaserNode Event(int kind, int dist, int aux1, int aux2, int aux3)
{
    return LaserNode{0, 0, static_cast<int16_t>(kind), dist, aux1, aux2, aux3};
}

// Decodes input straight into a node store that holds one event record, as a whole stream and as
// a piece, without starts into room for capacity records and with starts into less room, and
// checks each store holds, word for word, what appending the records of DecodeWithStarts gives,
// with the same starts, and that its summary spans the records.
void ExpectTheStoreGetsTheRecords(const Bytes &input, int capacity, int disMax)
{
    // Every decode entry point is called on a const decoder here.
    const TLaserDecode decoder;
    const auto *data = input.data();
    const int length = static_cast<int>(input.size());
    // A record already in the store before decoding starts. The comparison at index 0 shows that
    // DecodeInto appends after existing content instead of writing from the start.
    const LaserNode before = Event(230, 1, 2, 3, 4);
    // The last argument of DecodeWithStarts and DecodeInto selects whole-stream or piece decoding.
    // Both must agree with each other for the same value.
    for (const bool piece : {false, true}) {
        SCOPED_TRACE(piece ? "decoded into a store as a piece" : "decoded into a store as a whole stream");
        std::vector<LaserNode> nodes(static_cast<size_t>(capacity));
        // Filled with -1 so that slots the decoder never writes are visible. Only the first n are
        // compared.
        std::vector<int32_t> starts(static_cast<size_t>(capacity), -1);
        const int n = decoder.DecodeWithStarts(nodes.data(), starts.data(), capacity, data, length, disMax, piece);
        // The reference store is built by plain Append calls: the leading record, then the n
        // decoded records, which needs capacity + 1 slots.
        NodeStore appended;
        ASSERT_TRUE(appended.Allocate(capacity + 1));
        appended.Append(&before, 1);
        appended.Append(nodes.data(), n);

        // The second room is two short of capacity, floored at 0, so the store fills before the
        // decoder's own capacity. For example, capacity 5 with n = 5 gives rooms 5 and 3, and 3
        // records are stored in the second pass.
        for (const int room : {capacity, std::max(capacity - 2, 0)}) {
            NodeStore store;
            ASSERT_TRUE(store.Allocate(room + 1));
            store.Append(&before, 1);
            std::vector<int32_t> storeStarts(static_cast<size_t>(capacity), -1);
            // Starts are passed only in the smaller-room pass, so DecodeInto is exercised both
            // with a null starts pointer and with an array.
            int32_t *const withStarts = room == capacity ? nullptr : storeStarts.data();
            const int stored = decoder.DecodeInto(store, withStarts, capacity, data, length, disMax, piece);
            // The store takes no more records than it has room for, and no more than the decoder
            // produces within capacity.
            const int expected = std::min(n, room);
            ASSERT_EQ(stored, expected) << "room " << room;
            ASSERT_EQ(store.count(), 1 + expected);
            // The raw words of both stores must agree over the first 1 + expected words, besides
            // the record-by-record check below.
            EXPECT_EQ(std::memcmp(store.words(), appended.words(), sizeof(uint32_t) * size_t(1 + expected)), 0);
            for (int i = 0; i <= expected; ++i)
                EXPECT_EQ(store[i], appended[i]) << "record " << i;
            if (withStarts) {
                // The starts written through DecodeInto must equal the first `expected` starts
                // that DecodeWithStarts reported for the same input.
                EXPECT_TRUE(std::equal(storeStarts.begin(), storeStarts.begin() + expected, starts.begin()));
            }
            // The summary must cover the whole store, including the record that was there before
            // decoding.
            EXPECT_TRUE(SpansAsAPass(store, 0, store.count()));
        }
    }
}

// Each call also runs the store comparison above. Every decode case therefore checks the array
// path and the node-store path together.
std::vector<LaserNode> Decode(const Bytes &input, int capacity = 64, int disMax = kDefaultDisMax)
{
    std::vector<LaserNode> nodes(static_cast<size_t>(capacity));
    const int n = TLaserDecode().Decode(nodes.data(), capacity, input.data(), static_cast<int>(input.size()), disMax);
    nodes.resize(static_cast<size_t>(n));
    ExpectTheStoreGetsTheRecords(input, capacity, disMax);
    return nodes;
}

struct DecodeCase {
    const char *name;
    Bytes input;
    std::vector<LaserNode> expected;
    int disMax = kDefaultDisMax;
};

// Each case decodes with capacity 64. The trace names the failing case.
void RunCases(const std::vector<DecodeCase> &cases)
{
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.input, 64, c.disMax), c.expected);
    }
}

// The check value is the first byte's high nibble, read as Packet3(...)[0] >> 4 below; here 0x11
// >> 4 = 1.
const Bytes kPacket16384 = {0x11, 0x00, 0x80}; // laser 0, 16384 cm
const Bytes kPacket300 = {0x54, 0x02, 0xAC};   // laser 2, 300 cm
// With the test's formulas, 0x67 >> 5 = 3 is the 2-byte check value and (0x67 >> 1) & 7 = 3 is the
// laser.
const Bytes kPacket2of1000 = {0x67, 0xE8};     // 2-byte form, 1000 cm, laser bits read 3

// The cases show these rules: a packet whose check fails is consumed, and decoding resumes after
// it. A 2-byte packet in the final two bytes is not decoded. Before an end byte, a longer run
// yields at most its last three bytes as a packet.
TEST(LaserDecodeFraming, PacketFormsAndFraming)
{
    RunCases({
        {"3-byte packet", kPacket16384, {Dist(0, 16384)}},
        {"laser number and distance", kPacket300, {Dist(2, 300)}},
        {"largest distance", {0x71, 0x7F, 0xFF}, {Dist(0, 32767)}, 32767},
        {"check fails", {0x11, 0x00, 0x81}, {}},
        {"failed packet consumed, next decodes", Cat(Bytes{0x11, 0x00, 0x81}, kPacket16384), {Dist(0, 16384)}},
        {"2-byte packet", Cat(kPacket2of1000, kPacket16384), {Dist(3, 1000), Dist(0, 16384)}},
        {"2-byte packet with wrong check", Cat(Bytes{0x27, 0xE8}, kPacket16384), {Dist(0, 16384)}},
        {"2-byte packet in the last two bytes", Cat(kPacket16384, kPacket2of1000), {Dist(0, 16384)}},
        {"4-byte packet: last three bytes", Cat(Bytes{0x7F}, kPacket16384), {Dist(0, 16384)}},
        {"5-byte packet: last three bytes", Cat(Bytes{0x00, 0x7F}, kPacket300), {Dist(2, 300)}},
        {"stray end bytes at the start", Cat(Bytes{0x80, 0xFF}, kPacket16384), {Dist(0, 16384)}},
        {"stray end byte between packets", Cat(kPacket300, Bytes{0x80}, kPacket16384),
         {Dist(2, 300), Dist(0, 16384)}},
        {"mid-packet start failing its check", Cat(Bytes{0x00, 0x80}, kPacket16384), {Dist(0, 16384)}},
        {"mid-packet start passing its check", Cat(Bytes{0x00, 0xE4}, kPacket16384),
         {Dist(0, 100), Dist(0, 16384)}},
        {"end byte at index 5: three text bytes first", Cat(Bytes{0x7F, 0x7F, 0x7F}, kPacket16384),
         {Dist(0, 16384)}},
        {"end byte at index 6: four text bytes first", Cat(Bytes{1, 2, 3, 4}, kPacket300), {Dist(2, 300)}},
        {"tail without end byte", Cat(kPacket16384, Bytes{0x11, 0x00}), {Dist(0, 16384)}},
        {"nothing but text bytes", Bytes(40, 0x41), {}},
    });
}

// A packet over disMax is dropped but still consumed, so the next packet decodes. A distance equal
// to disMax is kept. Event records ignore the limit: 99999 passes with a limit of 10.
TEST(LaserDecodeFraming, DistanceLimit)
{
    RunCases({
        {"equal to the limit is kept", kPacket16384, {Dist(0, 16384)}, 16384},
        {"above the limit is dropped", kPacket16384, {}, 16383},
        {"dropped packet consumed", Cat(kPacket16384, kPacket300), {Dist(2, 300)}, 10000},
        {"2-byte packet above the limit", Cat(kPacket2of1000, kPacket300), {Dist(2, 300)}, 999},
        {"events are not filtered", Text("#CARTE0,99999,2,3,4\r\n"), {Event(224, 99999, 4, 2, 3)}, 10},
    });
}

// Packet3 and Packet2 with a check argument force that check value. Only the value the builder
// picks on its own decodes. That gives 8 × 8 × 8 = 512 three-byte cases and 5 × 4 two-byte cases.
TEST(LaserDecodeFraming, OnlyTheRightCheckValueDecodes)
{
    for (int laser = 0; laser < 8; ++laser) {
        for (int cm : {0, 1, 127, 128, 4095, 16383, 16384, 30000}) {
            for (int check = 0; check < 8; ++check) {
                SCOPED_TRACE(testing::Message() << "laser " << laser << " cm " << cm << " check " << check);
                const Bytes packet = Packet3(laser, cm, check);
                const bool right = check == Packet3(laser, cm)[0] >> 4;
                const std::vector<LaserNode> expected =
                    right ? std::vector<LaserNode>{Dist(laser, cm)} : std::vector<LaserNode>{};
                EXPECT_EQ(Decode(packet), expected);
            }
        }
    }
    for (int cm : {0, 5, 100, 1000, 4095}) {
        for (int check = 0; check < 4; ++check) {
            SCOPED_TRACE(testing::Message() << "2-byte cm " << cm << " check " << check);
            // kPacket300 follows because a 2-byte packet is not decoded in the last two bytes of
            // the input.
            const Bytes packet = Cat(Packet2(cm, check), kPacket300);
            const bool right = check == Packet2(cm)[0] >> 5;
            // The expected laser is taken from the packet bits, as kPacket2of1000's comment
            // describes for the 2-byte form.
            const int laser = (packet[0] >> 1) & 7;
            const std::vector<LaserNode> expected =
                right ? std::vector<LaserNode>{Dist(laser, cm), Dist(2, 300)} : std::vector<LaserNode>{Dist(2, 300)};
            EXPECT_EQ(Decode(packet), expected);
        }
    }
}

// Flips each of the low seven bits of the second and third byte in turn. All 14 damaged packets
// must decode to nothing.
TEST(LaserDecodeFraming, SingleBitErrorsInDistanceBytesAreRejected)
{
    const Bytes good = Packet3(1, 12345);
    ASSERT_EQ(Decode(good), std::vector<LaserNode>{Dist(1, 12345)});
    for (int index : {1, 2}) {
        for (int bit = 0; bit < 7; ++bit) {
            SCOPED_TRACE(testing::Message() << "byte " << index << " bit " << bit);
            Bytes bad = good;
            bad[static_cast<size_t>(index)] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_TRUE(Decode(bad).empty());
        }
    }
}

TEST(LaserDecodeFraming, PacketAfterTextOfAnyLength)
{
    // The end byte is found wherever it lies after a run of text, whatever the run's length.
    for (int k = 0; k <= 40; ++k) {
        SCOPED_TRACE(testing::Message() << k << " text bytes");
        EXPECT_EQ(Decode(Cat(kPacket300, Bytes(static_cast<size_t>(k), 'a'), kPacket16384)),
                  (std::vector<LaserNode>{Dist(2, 300), Dist(0, 16384)}));
        // A run of spaces before a record does not stop the record from being found, whatever the
        // run's length.
        EXPECT_EQ(Decode(Cat(Bytes(static_cast<size_t>(k), ' '), Text("#CARTE0,1,2,3,4\r\n"), kPacket16384)),
                  (std::vector<LaserNode>{Event(224, 1, 4, 2, 3), Dist(0, 16384)}));
    }
}

// Codes are two upper-case hex digits with a high digit of E or F: "F0" gives 240 and "EA" gives
// 234. Text between the code and the first comma is skipped. Code 244 puts the second field in
// aux1 and the fourth in aux2.
TEST(LaserDecodeEvents, CodesAndFieldPlacement)
{
    RunCases({
        {"code F0", Text("#CARTF0,12,0x1A,3,4\r\n"), {Event(240, 12, 4, 26, 3)}},
        {"code 244 swaps aux1 and aux2", Text("#CARTF4,5,7,8,9\r"), {Event(244, 5, 7, 9, 8)}},
        {"code E3", Text("#CARTE3,1,2,3,4\r\n"), {Event(227, 1, 4, 2, 3)}},
        {"code EA", Text("#CARTEA,1,2,3,4\r\n"), {Event(234, 1, 4, 2, 3)}},
        {"code FF", Text("#CARTFF,1,2,3,4\n"), {Event(255, 1, 4, 2, 3)}},
        {"high code G", Text("#CARTG0,1,2,3,4\r\n"), {}},
        {"high code D", Text("#CARTD0,1,2,3,4\r\n"), {}},
        {"lower-case cart", Text("#cartF0,1,2,3,4\r\n"), {}},
        {"lower-case low code", Text("#CARTEa,1,2,3,4\r\n"), {}},
        {"other record", Text("#RS 1,2,3,4,5\r\n"), {}},
        {"text after the code up to the comma", Text("#CARTF0 abc,1,2,3,4\r\n"), {Event(240, 1, 4, 2, 3)}},
        {"no comma", Text("#CARTF0 no fields\r\n"), {}},
        {"comma is the last byte", Text("#CARTF0 abc,"), {}},
        {"one byte after the comma", Text("#CARTF0 abc,7"), {Event(240, 7, 0, 0, 0)}},
        {"missing trailing fields are 0", Text("#CARTF0,5\r\n"), {Event(240, 5, 0, 0, 0)}},
        {"noise around a record", Text("xx #RS 1\r\n#CARTE1,1,2,3,4\r\nyy"), {Event(225, 1, 4, 2, 3)}},
    });
}

// Digits are read with spaces skipped, so "12 34" gives 1234. Values wrap modulo 2^32: 4294967297
// becomes 1, and 4294967295 becomes -1 in an int field.
TEST(LaserDecodeEvents, DecimalFields)
{
    RunCases({
        {"spaces between digits", Text("#CARTF0,12 34,5,6 7, 8 9\r\n"), {Event(240, 1234, 89, 5, 67)}},
        {"leading spaces", Text("#CARTF0,  7,2,  3,4\r\n"), {Event(240, 7, 4, 2, 3)}},
        {"no digits give 0", Text("#CARTF0,a,2,b,c\r\n"), {Event(240, 0, 0, 2, 0)}},
        {"value wraps modulo 2^32", Text("#CARTF0,4294967297,2,3,4294967295\r\n"), {Event(240, 1, -1, 2, 3)}},
        {"digits stop at another character", Text("#CARTF0,12x3,2,3,4\r\n"), {Event(240, 12, 4, 2, 3)}},
    });
}

// Hex needs an x or 0x prefix and takes up to 32 bits. Decimal is limited to 2147483647. Ten
// characters are read, prefix included: "0x123456789" reads "0x12345678", giving 0x12345678.
TEST(LaserDecodeEvents, SecondFieldDecimalOrHex)
{
    const auto withF2 = [](const std::string &f2) { return Text("#CARTF0,1," + f2 + ",3,4\r\n"); };
    RunCases({
        {"decimal", withF2("26"), {Event(240, 1, 4, 26, 3)}},
        {"hex letters without prefix give 0", withF2("1A"), {Event(240, 1, 4, 0, 3)}},
        {"prefix 0x", withF2("0x1A"), {Event(240, 1, 4, 26, 3)}},
        {"prefix 0X, lower-case digits", withF2("0X1a"), {Event(240, 1, 4, 26, 3)}},
        {"prefix x", withF2("x1A"), {Event(240, 1, 4, 26, 3)}},
        {"prefix X", withF2("X1a"), {Event(240, 1, 4, 26, 3)}},
        {"spaces skipped", withF2(" 0x 1 A "), {Event(240, 1, 4, 26, 3)}},
        {"all 32 bits", withF2("0xFFFFFFFF"), {Event(240, 1, 4, -1, 3)}},
        {"nine hex digits give 0", withF2("x123456789"), {Event(240, 1, 4, 0, 3)}},
        {"prefix alone gives 0", withF2("0x"), {Event(240, 1, 4, 0, 3)}},
        {"x in the middle gives 0", withF2("12x4"), {Event(240, 1, 4, 0, 3)}},
        {"empty gives 0", withF2(""), {Event(240, 1, 4, 0, 3)}},
        {"largest decimal", withF2("2147483647"), {Event(240, 1, 4, 2147483647, 3)}},
        {"decimal beyond 2147483647 gives 0", withF2("2147483648"), {Event(240, 1, 4, 0, 3)}},
        {"ten characters taken, the rest skipped", withF2("12345678901"), {Event(240, 1, 4, 1234567890, 3)}},
        {"ten characters with prefix", withF2("0x123456789"), {Event(240, 1, 4, 0x12345678, 3)}},
        {"other character ends it", withF2("12-5"), {Event(240, 1, 4, 12, 3)}},
    });
}

// Length thresholds: the 8-byte run "#CARTE0\r" is ignored and a 9-byte one is parsed. The 10-byte
// run "#CARTE0,1\r" yields nothing, and the 11-byte run with '\n' yields a record. Digit bytes
// just before an end byte become the packet's first two bytes.
TEST(LaserDecodeEvents, RecordBoundaries)
{
    RunCases({
        {"missing fields read from the next record", Text("#CARTE0,1\r\n#CARTE1,2,3,4,5\r\n"),
         {Event(224, 1, 4, 2, 3), Event(225, 2, 5, 3, 4)}},
        {"record ended by the next #", Text("#CARTE0,1,2,3,4#CARTE1,5,6,7,8"),
         {Event(224, 1, 4, 2, 3), Event(225, 5, 8, 6, 7)}},
        {"record of 8 bytes ignored", Text("#CARTE0\r5,6,7,8\r\n"), {}},
        {"record of 9 bytes parsed with the text after it", Text("#CARTE0,\r5,6,7,8\r\n"), {Event(224, 0, 8, 6, 7)}},
        {"run of 10 bytes yields nothing", Text("#CARTE0,1\r"), {}},
        {"run of 11 bytes", Text("#CARTE0,1\r\n"), {Event(224, 1, 0, 0, 0)}},
        {"record between packets", Cat(kPacket300, Text("#CARTF0,12,0x1A,3,4\r\n"), kPacket16384),
         {Dist(2, 300), Event(240, 12, 4, 26, 3), Dist(0, 16384)}},
        // The packet's first two bytes are ASCII digits here; they are not part of the text run.
        {"packet bytes after a record are not text", Cat(Text("#CARTF0,1,2,3,4"), Text("12"), Bytes{0xFF}),
         {Event(240, 1, 4, 2, 3), Dist(0, 22911)}},
        {"short run before a packet", Cat(Text("#CARTE0,1\r"), Text("12"), Bytes{0xFF}), {Dist(0, 22911)}},
    });
}

// Fields are read with the rest of the run as bound: a record without a comma of its own takes
// the fields after the next record's comma, however many such records come before it.
TEST(LaserDecodeEvents, RecordsWithoutCommaTakeTheFieldsOfTheNextComma)
{
    const auto repeat = [](const std::string &text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    };
    // The hundred E0 records all take the "7" after the E5 record's comma, and E5 itself follows.
    std::vector<LaserNode> hundredThenOne(100, Event(224, 7, 0, 0, 0));
    hundredThenOne.push_back(Event(229, 7, 0, 0, 0));
    const struct {
        const char *name;
        Bytes input;
        std::vector<LaserNode> expected;
    } cases[] = {
        {"two records before a whole one", Text("#CARTE0  #CARTE1  #CARTF4,1,2,3,4\r\n"),
         {Event(224, 1, 4, 2, 3), Event(225, 1, 4, 2, 3), Event(244, 1, 2, 4, 3)}},
        {"no comma anywhere", Text(repeat("#CARTE0  ", 1000)), {}},
        {"the only comma is the run's last byte", Text("#CARTE0  #CARTE1  ,"), {}},
        {"a hundred records before one comma", Text(repeat("#CARTE0  ", 100) + "#CARTE5,7\r\n"),
         hundredThenOne},
        {"records with and without commas in turn", Text("#CARTE0  #CARTE1,5,6#CARTE2  #CARTE3,7\r\n"),
         {Event(224, 5, 0, 6, 7), Event(225, 5, 0, 6, 7), Event(226, 7, 0, 0, 0), Event(227, 7, 0, 0, 0)}},
        {"fields cut by a packet", Cat(Text("#CARTE0  #CARTE1  #CARTE2,3"), kPacket300, Text("#CARTE4,5,6,7,8\r\n")),
         {Event(224, 3, 0, 0, 0), Event(225, 3, 0, 0, 0), Event(226, 3, 0, 0, 0), Dist(2, 300),
          Event(228, 5, 8, 6, 7)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Capacity 200, since the hundred-record case decodes 101 records, more than the default
        // 64.
        EXPECT_EQ(Decode(c.input, 200), c.expected);
    }
}

// Decodes into an array one larger than capacity and checks the extra slot stays untouched.
std::vector<LaserNode> DecodeWithCapacity(const Bytes &input, int capacity)
{
    // Distinct values in every field, so a write anywhere in a slot past the count would change
    // the marker.
    const LaserNode marker{0xAA, 0xBB, 0x1234, 0x55555555, 1, 2, 3};
    std::vector<LaserNode> nodes(static_cast<size_t>(capacity) + 1, marker);
    const int n = TLaserDecode().Decode(nodes.data(), capacity, input.data(), static_cast<int>(input.size()),
                                        kDefaultDisMax);
    // The decoder must never report more records than the capacity it was given.
    EXPECT_LE(n, capacity);
    for (size_t i = static_cast<size_t>(n); i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i], marker) << "slot " << i << " written beyond the count";
    nodes.resize(static_cast<size_t>(n));
    ExpectTheStoreGetsTheRecords(input, capacity, kDefaultDisMax);
    return nodes;
}

// Capacity 0 decodes nothing. With capacity 3 the mixed input yields the packet and the first two
// events; the full input has five records, which capacity 5 takes.
TEST(LaserDecodeCapacity, StopsWhenFull)
{
    const Bytes records = Text("#CARTE0,1,2,3,4\r\n#CARTE1,1,2,3,4\r\n#CARTE2,1,2,3,4\r\n");
    const Bytes mixed = Cat(kPacket300, records, kPacket16384);
    EXPECT_TRUE(DecodeWithCapacity(mixed, 0).empty());
    EXPECT_EQ(DecodeWithCapacity(Cat(kPacket300, kPacket16384, kPacket300), 2),
              (std::vector<LaserNode>{Dist(2, 300), Dist(0, 16384)}));
    EXPECT_EQ(DecodeWithCapacity(records, 2), (std::vector<LaserNode>{Event(224, 1, 4, 2, 3), Event(225, 1, 4, 2, 3)}));
    EXPECT_EQ(DecodeWithCapacity(mixed, 3),
              (std::vector<LaserNode>{Dist(2, 300), Event(224, 1, 4, 2, 3), Event(225, 1, 4, 2, 3)}));
    EXPECT_EQ(DecodeWithCapacity(mixed, 5).size(), 5u);
}

// One call of the progress sink. Equality covers text, position and maximum so that the whole call
// sequence can be compared.
struct ProgressCall {
    QString text;
    int position;
    int max;
    bool operator==(const ProgressCall &o) const
    {
        return std::tie(text, position, max) == std::tie(o.text, o.position, o.max);
    }
};

void PrintTo(const ProgressCall &c, std::ostream *os)
{
    *os << "(" << c.text.toStdString() << ", " << c.position << ", " << c.max << ")";
}

// Repeats kPacket300 up to size bytes. For 1 << 20 = 1048576 bytes that is 349525 whole packets
// plus one leading byte, which is no packet, so 349525 records decode.
Bytes PacketStream(size_t size)
{
    Bytes data;
    data.reserve(size);
    while (data.size() < size)
        data.push_back(kPacket300[data.size() % 3]);
    return data;
}

TEST(LaserDecodeProgress, ReportsEachNewBlock)
{
    const Bytes mib = PacketStream(1 << 20);
    std::vector<ProgressCall> calls;
    TLaserDecode decoder;
    decoder.SetProgressSink([&](const QString &text, int position, int max) { calls.push_back({text, position, max}); });
    std::vector<LaserNode> nodes(mib.size() / 3);
    const int n = decoder.Decode(nodes.data(), static_cast<int>(nodes.size()), mib.data(), static_cast<int>(mib.size()),
                                 kDefaultDisMax);
    EXPECT_EQ(n, static_cast<int>(mib.size() / 3));
    const QString text = QStringLiteral("解析数据文件...");
    // On 1 MiB the sink is called at positions 1, 2 and 3 of 4, once for each new block after the
    // first, never for position 0 or 4.
    EXPECT_EQ(calls, (std::vector<ProgressCall>{{text, 1, 4}, {text, 2, 4}, {text, 3, 4}}));

    calls.clear();
    // Input one byte shorter than a block produces no progress call at all.
    decoder.Decode(nodes.data(), static_cast<int>(nodes.size()), mib.data(), TLaserDecode::kProgressBlock - 1,
                   kDefaultDisMax);
    EXPECT_TRUE(calls.empty());
}

TEST(LaserDecodeProgress, NestedDecodeFromTheSinkLeavesTheOuterDecodeIntact)
{
    const Bytes mib = PacketStream(1 << 20);
    const Bytes chunk = Cat(kPacket16384, Text("#CARTE0,1,2,3,4\r\n"), kPacket16384);
    TLaserDecode decoder;
    std::vector<LaserNode> live(8);
    int nestedCount = 0;
    // The sink re-enters the same decoder on a short chunk that gives three records: two packets
    // and one event.
    decoder.SetProgressSink([&](const QString &, int, int) {
        nestedCount += decoder.Decode(live.data(), 8, chunk.data(), static_cast<int>(chunk.size()), kDefaultDisMax);
    });
    std::vector<LaserNode> nodes(mib.size() / 3);
    const int n = decoder.Decode(nodes.data(), static_cast<int>(nodes.size()), mib.data(), static_cast<int>(mib.size()),
                                 kDefaultDisMax);
    // The outer decode still produces all 349525 records, ending with kPacket300's record. A
    // nested Decode therefore leaves the outer call's position and output intact.
    EXPECT_EQ(n, static_cast<int>(nodes.size()));
    EXPECT_EQ(nodes.back(), Dist(2, 300));
    // Three sink calls of three records each.
    EXPECT_EQ(nestedCount, 3 * 3);
}

// A tail of 3 or 4 bytes without end byte is no packet: the byte after the buffer must never
// be taken as its end byte. Each case runs on an exact heap allocation (an address sanitizer
// reports any read past it) and on a larger one whose bytes after Length would complete a
// valid packet.
TEST(LaserDecodeBounds, NoByteBeyondLengthIsRead)
{
    struct Case {
        const char *name;
        Bytes input;
        std::vector<LaserNode> expected;
    };
    const std::vector<Case> cases = {
        {"3 bytes without end byte", {0x7F, 0x11, 0x00}, {}},
        {"4 bytes without end byte", {0x7F, 0x7F, 0x11, 0x00}, {}},
        {"packet, then 3 bytes without end byte", Cat(kPacket300, Bytes{0x7F, 0x11, 0x00}), {Dist(2, 300)}},
        {"packet, then 4 bytes without end byte", Cat(kPacket300, Bytes{0x7F, 0x7F, 0x11, 0x00}), {Dist(2, 300)}},
        {"record cut by the end", Text("#CARTE0,1,2,3"), {Event(224, 1, 0, 2, 3)}},
    };
    // If the decoder read past Length, these bytes would complete the cut record's missing fourth
    // field.
    const Bytes beyond = Text(",9\r\n");
    // A 0x80 right after Length would serve as the end byte for the 3- or 4-byte tails. The text
    // after it would then finish the record, and more end bytes follow.
    const Bytes trap = Cat(Bytes{0x80}, beyond, Bytes(8, 0x80));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t length = c.input.size();
        for (const Bytes &after : {Bytes{}, trap}) {
            // When nothing follows, the allocation is exactly Length bytes, so any read past it
            // leaves the heap block.
            const std::unique_ptr<uint8_t[]> buffer(new uint8_t[length + after.size()]);
            std::copy(c.input.begin(), c.input.end(), buffer.get());
            std::copy(after.begin(), after.end(), buffer.get() + length);
            std::vector<LaserNode> nodes(4);
            // Only Length is passed, never the allocation size, so the trap bytes lie beyond what
            // the decoder may read.
            const int n = TLaserDecode().Decode(nodes.data(), 4, buffer.get(), static_cast<int>(length), kDefaultDisMax);
            nodes.resize(static_cast<size_t>(n));
            EXPECT_EQ(nodes, c.expected) << (after.empty() ? "exact allocation" : "bytes after Length");
        }
    }
}

} // namespace
