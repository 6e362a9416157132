// The simulated loader's behaviour without its terminal: handshake, baud rates, test stream,
// flash memory that only erasing sets and programming clears, the forced packet failure, reads
// behind EnableRead, the codes, the crystal check and the end of upgrade; and the line timing.
#include "LinePacer.h"
#include "LoaderFrames.h"
#include "LoaderModel.h"
#include "QtPrinters.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using loadersim::Answer;
using loadersim::LoaderConfig;
using loadersim::LoaderModel;

// Feeds the bytes one by one; the answers in order, and the last rates and end seen.
struct Fed {
    // Holds all answer bytes in order. The rate fields keep the last non-negative value seen and
    // stay -1 if none came, and ended stays true once any answer has ended the upgrade.
    QByteArray bytes;
    int baudBefore = -1;
    int baudAfter = -1;
    bool ended = false;
};

// The model takes one byte per Receive call, so the model itself assembles frames, and several
// frames in one buffer each get their own answer.
Fed feed(LoaderModel &model, const QByteArray &bytes)
{
    Fed fed;
    for (const char byte : bytes) {
        const Answer answer = model.Receive(uint8_t(byte));
        fed.bytes += answer.bytes;
        fed.baudBefore = answer.baudBefore >= 0 ? answer.baudBefore : fed.baudBefore;
        fed.baudAfter = answer.baudAfter >= 0 ? answer.baudAfter : fed.baudAfter;
        fed.ended = fed.ended || answer.ended;
    }
    return fed;
}

QByteArray ack(uint8_t status)
{
    return loadersim::AckFrame(status);
}

// Flash packet k is 128 fill bytes at address k * 128, so packets 8 to 15 make up page 1 at 1024.
QByteArray packet(int k, char fill)
{
    return loader::ProgramMemFrame(loader::Area::Flash, uint16_t(k * 128), QByteArray(128, fill));
}

// A loader past its handshake.
LoaderModel confirmed(LoaderConfig config = {})
{
    LoaderModel model(std::move(config));
    // One 00 sync byte ends the handshake; its OK answer is discarded and ConfirmSent is not
    // called.
    feed(model, QByteArray(1, '\0'));
    return model;
}

} // namespace

TEST(McuLoaderSim, ConfirmsTheHandshakeOnceAndAgainAfterALongRunOfSyncBytes)
{
    LoaderConfig config;
    config.port = 3;
    LoaderModel model(config);
    EXPECT_TRUE(model.InHandshake());
    // A sync byte of the cycle, here 0x40, gets OK followed by the configured port byte.
    EXPECT_EQ(feed(model, QByteArray(1, '\x40')).bytes, QByteArray("OK\x03", 3));
    EXPECT_FALSE(model.InHandshake());
    EXPECT_TRUE(feed(model, QByteArray(3 * LoaderModel::kResyncBytes, '\0')).bytes.isEmpty())
        << "sync bytes go on until the tool sees the confirmation";
    // ConfirmSent marks the confirmation as out on the line; from here on the model counts runs of
    // sync bytes.
    model.ConfirmSent();

    // A busy tool reads the confirmation late: its sync bytes go on meanwhile, and its first
    // command follows them. That is still the same handshake: one answer, no second "OK".
    EXPECT_EQ(feed(model, QByteArray(3 * LoaderModel::kResyncBytes, '\0') + loader::SetBaudFrame(4)).bytes,
              QByteArray::fromHex("FF0381000486"))
        << "the tool's late sync bytes are ignored";
    // Nonzero sync values in the cycle's order are ignored as well, not only zeros.
    const QByteArray strays = QByteArray::fromHex("8040C0008040C000");
    EXPECT_TRUE(feed(model, strays + strays).bytes.isEmpty()) << "the tool's last sync bytes are ignored";
    // TestBaud answers with its 256-byte counting stream, and the frame restarts the count of sync
    // bytes.
    EXPECT_EQ(feed(model, loader::TestBaudFrame()).bytes.size(), 256) << "a frame ends the run of strays";
    // One zero short of kResyncBytes after a frame is still no handshake.
    EXPECT_TRUE(feed(model, QByteArray(LoaderModel::kResyncBytes - 1, '\0')).bytes.isEmpty());

    // The kResyncBytes-th zero starts a new handshake, answered with OK and the port again.
    const Fed again = feed(model, QByteArray(1, '\0'));
    EXPECT_EQ(again.bytes, QByteArray("OK\x03", 3)) << "after a frame, a long run is a new handshake";
    EXPECT_EQ(again.baudBefore, 4) << "a new handshake runs at the handshake rate";
    EXPECT_TRUE(feed(model, QByteArray(LoaderModel::kResyncBytes, '\0')).bytes.isEmpty())
        << "again nothing counts until the confirmation is out";
    model.ConfirmSent();

    // A confirmation the tool never got (another program read it): the sync bytes go on and on.
    EXPECT_TRUE(feed(model, QByteArray(LoaderModel::kLostConfirmationBytes - 1, '\0')).bytes.isEmpty());
    // The kLostConfirmationBytes-th zero after ConfirmSent repeats the confirmation.
    EXPECT_EQ(feed(model, QByteArray(1, '\0')).bytes, QByteArray("OK\x03", 3)) << "a lost confirmation is given again";
}

TEST(McuLoaderSim, SetBaudGrantsKnownRatesAndHonoursPortZero)
{
    struct Case {
        uint8_t port;
        uint8_t index;
        const char *reply;
        int baudAfter;
    };
    // The reply is FF 03 81, a status and a rate index. A granted index is echoed and followed (03
    // ^ 81 ^ 00 ^ 08 = 8A). Index 0 is echoed with status 00 but changes nothing. A refused index
    // gives status 01 with the current index 4. With port 0, index 5 is granted and 6 refused.
    const Case cases[] = {
        {1, 8, "FF 03 81 00 08 8A", 8}, {1, 0, "FF 03 81 00 00 82", -1}, {1, 9, "FF 03 81 01 04 87", -1},
        {0, 5, "FF 03 81 00 05 87", 5}, {0, 6, "FF 03 81 01 04 87", -1},
    };
    for (const Case &c : cases) {
        LoaderConfig config;
        config.port = c.port;
        LoaderModel model = confirmed(config);
        const Fed fed = feed(model, loader::SetBaudFrame(c.index));
        EXPECT_EQ(fed.bytes.toHex(' ').toUpper(), QByteArray(c.reply)) << int(c.port) << " " << int(c.index);
        EXPECT_EQ(fed.baudAfter, c.baudAfter);
    }
}

// The faults a real loader and line show, each by its option: the answers still come from the
// model's own memory and rules.
TEST(McuLoaderSim, FaultOptions)
{
    const QByteArray xdataPacket2 = loader::WriteMemFrame(loader::Area::Xdata, 256, QByteArray(128, '\x11'));
    struct Case {
        const char *name;
        std::function<void(LoaderConfig &)> set;
        QByteArray frame;
        QByteArray answer;
    };
    // Each case runs twice on one model, so these faults hold on every frame rather than once. The
    // raw ErasePage parameter 80 00 is address 0x8000, page 32 of the 32 KiB FLASH; it is built
    // with BuildFrame to get past ErasePageFrame's range check. The XDATA packet number is its
    // address divided by 128, so 256 is packet 2.
    const Case cases[] = {
        {"fail-erase: EraseMem", [](LoaderConfig &c) { c.failErase = true; }, loader::EraseMemFrame(loader::EraseTarget::Flash), ack(1)},
        {"fail-erase: ErasePage", [](LoaderConfig &c) { c.failErase = true; }, loader::ErasePageFrame(3), ack(1)},
        {"fail-baud", [](LoaderConfig &c) { c.failBaud = true; }, loader::SetBaudFrame(8), QByteArray::fromHex("FF0381010487")},
        {"fail-xdata-packet 2", [](LoaderConfig &c) { c.failXdataPacket = 2; }, xdataPacket2, ack(1)},
        {"fail-xdata-packet 2, other packet", [](LoaderConfig &c) { c.failXdataPacket = 3; }, xdataPacket2, ack(0)},
        {"silent after 0 frames", [](LoaderConfig &c) { c.silentAfter = 0; }, loader::TestBaudFrame(), QByteArray()},
        {"page 32 is beyond the FLASH", [](LoaderConfig &) {}, loader::BuildFrame(loader::code::ErasePage, QByteArray::fromHex("8000")), ack(1)},
        {"page 31 is the last", [](LoaderConfig &) {}, loader::ErasePageFrame(31), ack(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoaderConfig config;
        c.set(config);
        LoaderModel model = confirmed(config);
        EXPECT_EQ(feed(model, c.frame).bytes, c.answer);
        EXPECT_EQ(feed(model, c.frame).bytes, c.answer) << "every time";
    }

    LoaderConfig silent;
    silent.silentAfter = 2;
    LoaderModel model = confirmed(silent);
    // With silentAfter at 2, two frames are answered and each later one gets nothing.
    EXPECT_EQ(feed(model, loader::VerifyCrystalFrame() + loader::VerifyCrystalFrame()).bytes, ack(0) + ack(0));
    EXPECT_TRUE(feed(model, loader::VerifyCrystalFrame()).bytes.isEmpty()) << "the third frame gets no answer";

    LoaderConfig corrupt;
    // 0x0185 lies in packet 3 (0x180 to 0x1FF) at offset 5, so only that byte is stored wrong
    // while the Ack still reports success.
    corrupt.corruptAddress = 0x0185;
    LoaderModel corrupting = confirmed(corrupt);
    // That is 32 pages of 1024 bytes.
    EXPECT_EQ(LoaderModel::kFlashSize, 32 * 1024);
    EXPECT_EQ(feed(corrupting, packet(3, '\x5A')).bytes, ack(0)) << "the write itself looks good";
    QByteArray expected(128, '\x5A');
    // The byte at the corrupt address holds 5B instead of the 5A written.
    expected[5] = '\x5B';
    EXPECT_EQ(corrupting.Flash().mid(3 * 128, 128), expected);
}

TEST(McuLoaderSim, TestStreamCountsUpFromZero)
{
    LoaderModel model = confirmed();
    // TestBaud's answer is all 256 byte values in order, 00 to FF.
    const QByteArray stream = feed(model, loader::TestBaudFrame()).bytes;
    ASSERT_EQ(stream.size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(uint8_t(stream[i]), i);
}

TEST(McuLoaderSim, FlashIsProgrammedIntoErasedBytesOnly)
{
    LoaderModel model = confirmed();
    // Unwritten FLASH reads FF.
    EXPECT_EQ(feed(model, packet(9, '\x5A')).bytes, ack(0));
    EXPECT_EQ(model.Flash().mid(9 * 128, 128), QByteArray(128, '\x5A'));
    EXPECT_EQ(model.Flash().mid(0, 9 * 128), QByteArray(9 * 128, '\xFF'));

    // Programming clears bits and never sets them, so A5 written over 5A leaves 5A AND A5 = 00.
    feed(model, packet(9, '\xA5'));
    EXPECT_EQ(model.Flash().mid(9 * 128, 128), QByteArray(128, '\0')) << "written twice without erasing";

    // ErasePage 1 resets bytes 1024 to 2047 to FF, including those of packet 9.
    EXPECT_EQ(feed(model, loader::ErasePageFrame(1)).bytes, ack(0));
    EXPECT_EQ(model.Flash().mid(1024, 1024), QByteArray(1024, '\xFF'));
    feed(model, packet(0, '\x11'));
    // EraseMem on FLASH resets all kFlashSize bytes, including packet 0 written just before.
    EXPECT_EQ(feed(model, loader::EraseMemFrame(loader::EraseTarget::Flash)).bytes, ack(0));
    EXPECT_EQ(model.Flash(), QByteArray(LoaderModel::kFlashSize, '\xFF'));
}

TEST(McuLoaderSim, ChosenPacketFailsOnceAndLeavesItsPageDamaged)
{
    LoaderConfig config;
    // Packet 11 is the last of packets 8 to 11, the first four of page 1.
    config.failPacket = 11;
    LoaderModel model = confirmed(config);
    for (int k = 8; k < 11; ++k)
        EXPECT_EQ(feed(model, packet(k, '\x3C')).bytes, ack(0));
    // The chosen packet fails with status 1 the first time it is written.
    EXPECT_EQ(feed(model, packet(11, '\x3C')).bytes, ack(1));
    // The failed write has left cleared bits that a second programming cannot set again.
    feed(model, packet(11, '\x3C'));
    EXPECT_NE(model.Flash().mid(11 * 128, 128), QByteArray(128, '\x3C')) << "rewriting without erase does not mend it";

    // After page 1 is erased, packets 8 to 11 all succeed, since the fault comes only once, and
    // bytes 1024 to 1535 then hold the data.
    feed(model, loader::ErasePageFrame(1));
    for (int k = 8; k < 12; ++k)
        EXPECT_EQ(feed(model, packet(k, '\x3C')).bytes, ack(0)) << k;
    EXPECT_EQ(model.Flash().mid(1024, 512), QByteArray(512, '\x3C'));
}

TEST(McuLoaderSim, XdataAndIfbWritesAndTheirLimits)
{
    LoaderModel model = confirmed();
    const QByteArray data = QByteArray::fromHex("0102030405");
    // XDATA writes land at their address with no erase needed.
    EXPECT_EQ(feed(model, loader::WriteMemFrame(loader::Area::Xdata, 0x1000, data)).bytes, ack(0));
    EXPECT_EQ(model.Xdata().mid(0x1000, 5), data);
    // The IFB is 256 bytes. A packet at 0x80 fills its upper half, while one at 0x100 lies wholly
    // past it and fails.
    EXPECT_EQ(feed(model, loader::ProgramMemFrame(loader::Area::Ifb, 0x80, QByteArray(128, '\x77'))).bytes, ack(0));
    EXPECT_EQ(model.Ifb().mid(0x80), QByteArray(128, '\x77'));
    EXPECT_EQ(feed(model, loader::ProgramMemFrame(loader::Area::Ifb, 0x100, QByteArray(128, '\x77'))).bytes, ack(1));
    // Five bytes at 0xFFFF run past the 32 KiB FLASH and fail with status 1.
    EXPECT_EQ(feed(model, loader::WriteMemFrame(loader::Area::Flash, 0xFFFF, data)).bytes, ack(1));
    EXPECT_EQ(feed(model, loader::EraseMemFrame(loader::EraseTarget::Ifb)).bytes, ack(0));
    EXPECT_EQ(model.Ifb(), QByteArray(256, '\xFF'));
}

TEST(McuLoaderSim, ReadsNeedTheReadEnableCode)
{
    LoaderConfig config;
    config.readEnableCode = 0x5A;
    LoaderModel model = confirmed(config);
    feed(model, loader::WriteMemFrame(loader::Area::Xdata, 0x0010, QByteArray::fromHex("112233")));
    const QByteArray read = loader::ReadMemFrame(loader::Area::Xdata, 0x0010, 3);
    // Before EnableRead the ReadReply has status 01, zero address bytes and no data: 04 ^ 82 ^ 01
    // = 87.
    EXPECT_EQ(feed(model, read).bytes.toHex(' ').toUpper(), QByteArray("FF 04 82 01 00 00 87"));
    // Only the configured code 5A enables reads; another code gets status 1.
    EXPECT_EQ(feed(model, loader::EnableReadFrame(0x11)).bytes, ack(1));
    EXPECT_EQ(feed(model, loader::EnableReadFrame(0x5A)).bytes, ack(0));
    // An enabled reply echoes the address 00 10 after the status, then the data: 07 ^ 82 ^ 10 ^ 11
    // ^ 22 ^ 33 = 95.
    EXPECT_EQ(feed(model, read).bytes.toHex(' ').toUpper(), QByteArray("FF 07 82 00 00 10 11 22 33 95"));

    // 255 data bytes make 262 together with start, Len, Cmd, status, two address bytes and check.
    // Len 259 keeps only its low byte 03, yet the check still matches the whole frame.
    const QByteArray full = feed(model, loader::ReadMemFrame(loader::Area::Flash, 0, 255)).bytes;
    EXPECT_EQ(full.size(), 255 + 7);
    EXPECT_EQ(uint8_t(full[1]), uint8_t(255 + 4)) << "Len holds the low byte";
    EXPECT_TRUE(loader::IsValidFrame(full));
}

TEST(McuLoaderSim, CodesCrystalSizesEndAndBadFrames)
{
    LoaderConfig config;
    config.unlockCode = QByteArray::fromHex("A1B2C3D4");
    config.failCrystal = true;
    LoaderModel model = confirmed(config);
    // An unlock code other than the configured one gets status 1.
    EXPECT_EQ(feed(model, loader::UnlockFrame(QByteArray(4, '\0'))).bytes, ack(1));
    EXPECT_EQ(feed(model, loader::UnlockFrame(config.unlockCode)).bytes, ack(0));
    // failCrystal answers VerifyCrystal with status 1.
    EXPECT_EQ(feed(model, loader::VerifyCrystalFrame()).bytes, ack(1));
    EXPECT_EQ(feed(model, loader::SetSizesFrame(1, 2)).bytes, ack(0));
    // SetSizes 1, 2 is stored packed, as 2 << 2 | 1 = 09.
    EXPECT_EQ(model.Sizes(), 0x09);
    EXPECT_EQ(feed(model, loader::CallXdataFrame(0x1234)).bytes, ack(0));
    // A frame whose check code does not match is answered with status 2.
    EXPECT_EQ(feed(model, QByteArray::fromHex("FF03800000" "84")).bytes, ack(2)) << "check code wrong";

    // EndUpgrade answers with the success frame, ends the upgrade, drops back to rate index 4 and
    // returns to the handshake.
    const Fed end = feed(model, loader::EndUpgradeFrame());
    EXPECT_EQ(end.bytes, loader::SuccessFrame());
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.baudAfter, 4);
    EXPECT_TRUE(model.InHandshake());
}

TEST(McuLoaderSim, LineTimeOfBytesFollowsTheRate)
{
    loadersim::LinePacer pacer(115200);
    // A byte takes ten bit times: 10 / 115200 s is 86805.5 ns, truncated to 86805.
    EXPECT_EQ(pacer.ByteNs(), 86805);
    EXPECT_EQ(pacer.Next(1000000), 1000000 + 86805);
    // A second byte asked for at the same instant queues after the first, which ends at 1086805.
    EXPECT_EQ(pacer.Next(1000000), 1000000 + 2 * 86805) << "a byte follows the one before";
    // The line has been free since 1173610, so the byte starts at 5000000 and idle time is not
    // credited.
    EXPECT_EQ(pacer.Next(5000000), 5000000 + 86805) << "an idle line does not save time";
    pacer.SetBaud(9600);
    // The new rate applies from the end of the previous byte at 5086805, and 10 / 9600 s is
    // 1041666 ns.
    EXPECT_EQ(pacer.Next(5000000), 5000000 + 86805 + 1041666);

    EXPECT_EQ(loadersim::BaudOfIndex(8), 115200);
    // Index 0 has no rate and gives 0; a rate outside the list gives index -1.
    EXPECT_EQ(loadersim::BaudOfIndex(0), 0);
    EXPECT_EQ(loadersim::IndexOfBaud(9600), 4);
    EXPECT_EQ(loadersim::IndexOfBaud(1000), -1);
}
