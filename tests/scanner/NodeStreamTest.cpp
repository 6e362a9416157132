// A stream decoded piece by piece gives the nodes of one decode of the whole stream, wherever
// the pieces are cut: random streams of every packet form, stray end bytes, event records
// (with and without a comma of their own) and noise, fed in pieces of random sizes, and a text
// run longer than the decoder's piece.
#include "LaserNode.h"
#include "NodeStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A stream of random tokens: packets of 2 to 5 bytes with right or wrong check bits, stray end
// bytes, "#CART" records and plain text.
Bytes RandomStream(std::mt19937 &random, size_t size)
{
    std::uniform_int_distribution<int> token(0, 9), byte(0, 255), low(0, 127);
    static const char *const kTexts[] = {"#CARTF0,5,0x1A,3,4\r\n", "#CARTE1,12 ,x7f,9,", "#CARTF4", "#CARTE0  ",
                                         ",77,0X1b,5,6\n", "#RS 1 2 3\r\n", "#CARTFF,1,2"};
    Bytes out;
    while (out.size() < size) {
        const int t = token(random);
        if (t <= 4) { // a packet: low bytes, then an end byte
            const int length = t == 0 ? 2 : 3 + (t == 4);
            for (int i = 0; i + 1 < length; ++i)
                out.push_back(uint8_t(low(random)));
            out.push_back(uint8_t(0x80 | low(random)));
        } else if (t == 5) {
            out.push_back(uint8_t(0x80 | low(random)));
        } else if (t <= 8) {
            const std::string text = kTexts[byte(random) % 7];
            out.insert(out.end(), text.begin(), text.end());
        } else {
            out.push_back(uint8_t(byte(random)));
        }
    }
    return out;
}

std::vector<LaserNode> WholeDecode(const Bytes &bytes, int disMax)
{
    std::vector<LaserNode> nodes(bytes.size() / 2 + 1);
    const int count = TLaserDecode().Decode(nodes.data(), int(nodes.size()), bytes.data(), int(bytes.size()), disMax);
    nodes.resize(size_t(count));
    return nodes;
}

// The nodes of bytes fed to a NodeStream in pieces of 1 to maxPiece bytes.
std::vector<LaserNode> StreamedDecode(const Bytes &bytes, int disMax, std::mt19937 &random, size_t maxPiece)
{
    std::vector<LaserNode> nodes;
    NodeStream stream(disMax, [&nodes](const LaserNode *block, int count) {
        nodes.insert(nodes.end(), block, block + count);
        return true;
    });
    std::uniform_int_distribution<size_t> pieceSize(1, maxPiece);
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(pieceSize(random), bytes.size() - at);
        EXPECT_TRUE(stream.add(bytes.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(stream.finish());
    return nodes;
}

bool SameNodes(const std::vector<LaserNode> &a, const std::vector<LaserNode> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0);
}

TEST(NodeStream, PiecesOfAnySizeGiveTheNodesOfOneWholeDecode)
{
    std::mt19937 random(19);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const Bytes bytes = RandomStream(random, size_t(round < 50 ? 2000 : 3 * NodeStream::kPieceBytes));
        const int disMax = round % 3 == 0 ? 2000 : 32767;
        const std::vector<LaserNode> whole = WholeDecode(bytes, disMax);
        ASSERT_FALSE(whole.empty());
        for (const size_t maxPiece : {size_t(1), size_t(7), size_t(300), 2 * NodeStream::kPieceBytes})
            ASSERT_TRUE(SameNodes(StreamedDecode(bytes, disMax, random, maxPiece), whole)) << "pieces up to " << maxPiece;
    }
}

TEST(NodeStream, TextRunLongerThanAPieceIsDecodedWhole)
{
    // A record whose fields follow a comma far behind it, in a run of text with no end byte.
    Bytes bytes = {0x50, 0x05, 0x85}; // 645 cm, check value 5
    const std::string head = "#CARTF0";
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), NodeStream::kPieceBytes + 5000, uint8_t('a'));
    const std::string tail = ",12,0x1F,3,4\r\n";
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bytes.insert(bytes.end(), {0x30, 0x01, 0x81}); // 129 cm, check value 3
    std::mt19937 random(7);
    const std::vector<LaserNode> whole = WholeDecode(bytes, 32767);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[1].kind, 0xF0);
    EXPECT_EQ(whole[1].dist, 12);
    for (const size_t maxPiece : {size_t(100), 4 * NodeStream::kPieceBytes})
        EXPECT_TRUE(SameNodes(StreamedDecode(bytes, 32767, random, maxPiece), whole)) << "pieces up to " << maxPiece;
}

TEST(NodeStream, StopsWhenTheSinkSaysSo)
{
    std::mt19937 random(3);
    const Bytes bytes = RandomStream(random, 4 * NodeStream::kPieceBytes);
    int blocks = 0;
    NodeStream stream(32767, [&blocks](const LaserNode *, int) { return ++blocks < 2; });
    EXPECT_FALSE(stream.add(bytes.data(), bytes.size()));
    EXPECT_EQ(blocks, 2);
}

} // namespace
