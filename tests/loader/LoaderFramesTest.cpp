// The loader's frames byte by byte, their validation, the confirmation forms and the sync cycle.
#include "HexText.h"
#include "LoaderFrames.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

using namespace loader;

namespace {

// Reads spaced hex text such as "FF 01 02 03" into bytes, so each expected frame below is written
// as it goes on the line.
QByteArray hex(const char *text)
{
    return HexToBytes(QString::fromLatin1(text));
}

// Gives count bytes counting up from start, each cut to a byte by the char conversion; ramp(128)
// is 00 to 7F, whose XOR is 0, so a check code over it shows only the header.
QByteArray ramp(int count, int start = 0)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(start + i));
    return bytes;
}

} // namespace

// CalcCheck(frame, n) XORs bytes 1 to n-2, from Len through the last parameter. It leaves out the
// start byte and the slot of the check code itself.
TEST(McuCalcCheck, XorsEverythingBetweenStartByteAndCheckCode)
{
    QByteArray testBaud = hex("FF 01 02 00");
    // 01 XOR 02 gives 03; the trailing 00 only holds the place of the check code.
    EXPECT_EQ(CalcCheck(testBaud, 4), 0x03);
    QByteArray ack = hex("FF 03 80 00 00 00");
    // 03 XOR 80 XOR 00 XOR 00 gives 83.
    EXPECT_EQ(CalcCheck(ack, 6), 0x83);
    EXPECT_EQ(ack, hex("FF 03 80 00 00 00")) << "the frame is left as it was";
    // The start byte and the last byte take no part.
    EXPECT_EQ(CalcCheck(hex("00 01 02 77"), 4), 0x03);
}

// One row of the frame table: command labels a failure, build makes the frame, and bytes is the
// expected text in BytesToHex form.
struct FrameCase {
    const char *command;
    std::function<QByteArray()> build;
    const char *bytes;
};

class McuFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(McuFrameTable, IsSentByteForByte)
{
    // Compared as hex text, so that a failing row prints the whole frame readably.
    EXPECT_EQ(BytesToHex(GetParam().build()), QString::fromLatin1(GetParam().bytes)) << GetParam().command;
}

// Every frame is FF, Len, Cmd, parameters, check code. Len counts Cmd plus the parameters, and the
// check XORs Len through the last parameter, e.g. SetBaud 4 gives 02 ^ 01 ^ 04 = 07. ErasePage
// sends the page's byte address, page times 1024, high byte first, so page 31 gives 7C 00.
// SetSizes packs the second index two bits above the first: 3 << 2 | 2 = 0E.
INSTANTIATE_TEST_SUITE_P(
    McuCommands, McuFrameTable,
    ::testing::Values(
        FrameCase{"TestBaud", [] { return TestBaudFrame(); }, "FF 01 02 03"},
        FrameCase{"EndUpgrade", [] { return EndUpgradeFrame(); }, "FF 01 07 06"},
        FrameCase{"VerifyCrystal", [] { return VerifyCrystalFrame(); }, "FF 01 0B 0A"},
        FrameCase{"SetBaud 9600", [] { return SetBaudFrame(4); }, "FF 02 01 04 07"},
        FrameCase{"SetBaud 115200", [] { return SetBaudFrame(8); }, "FF 02 01 08 0B"},
        FrameCase{"EraseMem FLASH", [] { return EraseMemFrame(EraseTarget::Flash); }, "FF 02 05 00 07"},
        FrameCase{"EraseMem IFB", [] { return EraseMemFrame(EraseTarget::Ifb); }, "FF 02 05 01 06"},
        FrameCase{"ErasePage first", [] { return ErasePageFrame(0); }, "FF 03 0A 00 00 09"},
        FrameCase{"ErasePage second", [] { return ErasePageFrame(1); }, "FF 03 0A 04 00 0D"},
        FrameCase{"ErasePage last", [] { return ErasePageFrame(31); }, "FF 03 0A 7C 00 75"},
        FrameCase{"ReadMem FLASH 128 at 0", [] { return ReadMemFrame(Area::Flash, 0x0000, 128); },
                  "FF 05 08 01 00 00 80 8C"},
        FrameCase{"ReadMem IFB 255 at ABCD", [] { return ReadMemFrame(Area::Ifb, 0xABCD, 255); },
                  "FF 05 08 03 AB CD FF 97"},
        FrameCase{"SetSizes 32k 2k", [] { return SetSizesFrame(2, 3); }, "FF 02 0B 0E 07"},
        FrameCase{"SetSizes 8k 512", [] { return SetSizesFrame(0, 0); }, "FF 02 0B 00 09"},
        FrameCase{"CallXdata 1234", [] { return CallXdataFrame(0x1234); }, "FF 04 03 12 34 00 21"},
        FrameCase{"Unlock", [] { return UnlockFrame(hex("12 34 56 78")); }, "FF 05 03 12 34 56 78 0E"},
        FrameCase{"EnableRead", [] { return EnableReadFrame(0x5A); }, "FF 02 09 5A 51"},
        FrameCase{"WriteMem XDATA 3 bytes at 1000",
                  [] { return WriteMemFrame(Area::Xdata, 0x1000, hex("01 02 03")); },
                  "FF 08 04 02 10 00 03 01 02 03 1D"}));

TEST(McuImagePacket, FlashPacketIsProgramMemWith128Bytes)
{
    // Len 0x85 is 133: Cmd, area, two address bytes, count and 128 data bytes. With start, Len and
    // check added, the frame is 136 bytes.
    const QByteArray frame = ProgramMemFrame(Area::Flash, 0x0080, ramp(128));
    ASSERT_EQ(frame.size(), 136);
    EXPECT_EQ(frame.left(7), hex("FF 85 06 01 00 80 80"));
    EXPECT_EQ(frame.mid(7, 128), ramp(128));
    EXPECT_EQ(uint8_t(frame[135]), 0x82); // the data XOR to 0, the header to 82
}

TEST(McuImagePacket, XdataPacketIsWriteMemWith128Bytes)
{
    // 128 bytes of AA XOR to 0, so the check is the header alone: 85 ^ 04 ^ 02 ^ 02 ^ 80 ^ 80 =
    // 81.
    const QByteArray frame = WriteMemFrame(Area::Xdata, 0x0280, QByteArray(128, char(0xAA)));
    ASSERT_EQ(frame.size(), 136);
    EXPECT_EQ(frame.left(7), hex("FF 85 04 02 02 80 80"));
    EXPECT_EQ(uint8_t(frame[135]), 0x81);
    EXPECT_TRUE(IsValidFrame(frame));
}

TEST(McuFrameLimits, LengthByteBoundsTheData)
{
    // A WriteMem frame is the data plus 8 bytes and its Len is the data plus 5, so the largest
    // Len, FF, puts kMaxWriteData at 250.
    const QByteArray largest = WriteMemFrame(Area::Flash, 0, ramp(kMaxWriteData));
    EXPECT_EQ(largest.size(), kMaxWriteData + 8);
    EXPECT_EQ(uint8_t(largest[1]), 0xFF);
    EXPECT_TRUE(IsValidFrame(largest));
    // Each bound throws instead of letting the Len byte wrap.
    EXPECT_THROW(WriteMemFrame(Area::Flash, 0, ramp(kMaxWriteData + 1)), std::length_error);
    EXPECT_THROW(BuildFrame(0x04, ramp(kMaxParameters + 1)), std::length_error);
    // Pages run from 0 to 31; both sides of that range throw out_of_range.
    EXPECT_THROW(ErasePageFrame(32), std::out_of_range);
    EXPECT_THROW(ErasePageFrame(-1), std::out_of_range);
    // Three code bytes throw invalid_argument, where the four in the table are taken.
    EXPECT_THROW(UnlockFrame(hex("12 34 56")), std::invalid_argument);
}

TEST(McuIsValidFrame, NeedsStartByteAndMatchingCheckCode)
{
    struct Case {
        const char *chunk;
        bool valid;
    };
    // A chunk is valid only with start byte FF and a check code matching CalcCheck over it. A
    // frame split across two chunks leaves both halves invalid, and so does FF alone or an empty
    // chunk. The ReadReply's check is 07 ^ 82 ^ 11 ^ 22 ^ 33 = 85.
    const Case cases[] = {
        {"FF 03 80 00 00 83", true},        // Ack, success
        {"FF 03 80 00 00 84", false},       // check code off by one
        {"FE 03 80 00 00 83", false},       // wrong start byte, right check
        {"FF 03 80", false},                // first half of a split Ack
        {"00 00 83", false},                // its second half
        {"FF 07 82 00 00 00 11 22 33 85", true}, // ReadReply with three data bytes
        {"FF", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidFrame(hex(c.chunk)), c.valid) << c.chunk;
}

TEST(McuParseConfirm, AcceptsTheThreeForms)
{
    // A lone "O" or "K" is taken as a confirmation without a port.
    const auto o = ParseConfirm("O");
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->port);
    ASSERT_TRUE(ParseConfirm("K"));
    // The explicit size keeps the port byte, even a zero byte, at which QByteArray would otherwise
    // end the text.
    const auto ok = ParseConfirm(QByteArray("OK\x02", 3));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(ok->port);
    EXPECT_EQ(*ok->port, 2);
    const auto port0 = ParseConfirm(QByteArray("OK\0", 3));
    ASSERT_TRUE(port0 && port0->port);
    EXPECT_EQ(*port0->port, 0);

    // These are rejected: OK with no port byte, the letters reversed, one byte too many,
    // lowercase, OO and the empty chunk.
    for (const QByteArray &other : {QByteArray("OK"), QByteArray("KO\x01"), QByteArray("OK\x01\x02"),
                                    QByteArray("o"), QByteArray("OO"), QByteArray()})
        EXPECT_FALSE(ParseConfirm(other)) << other.toHex().constData();
}

TEST(McuNextSyncByte, CyclesThroughFourValues)
{
    // Each sync byte is followed by the next 0x40 step, wrapping from C0 back to 00. Nine bytes
    // therefore show the cycle of four twice and its restart.
    uint8_t b = 0x00;
    QByteArray sent;
    for (int i = 0; i < 9; ++i) {
        sent.append(char(b));
        b = NextSyncByte(b);
    }
    EXPECT_EQ(BytesToHex(sent), QStringLiteral("00 40 80 C0 00 40 80 C0 00"));
}
