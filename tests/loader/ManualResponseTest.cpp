// The manual rules for received chunks: every response and its log line, what the window is told
// to do, the single-shot flags, and the read-back comparison with the image written last.
#include "HexText.h"
#include "QtPrinters.h"
#include "ManualResponse.h"

#include <gtest/gtest.h>

namespace {

using Action = ManualReply::Action;

QByteArray hex(const char *text)
{
    return HexToBytes(QString::fromLatin1(text));
}

// A valid frame around the bytes from Len on (the check code is added).
QByteArray frame(const char *fromLen)
{
    QByteArray bytes = QByteArray(1, char(0xFF)) + hex(fromLen);
    uint8_t check = 0;
    for (int i = 1; i < bytes.size(); ++i)
        check ^= uint8_t(bytes[i]);
    return bytes + char(check);
}

// One received chunk, with the log line, window action and packet index it must produce.
struct LineCase {
    const char *name;
    QByteArray chunk;
    const char *log;
    Action action;
    int packetIndexAfter; // starting from 4
};

} // namespace

TEST(McuManualResponse, ResponsesGiveTheirLinesAndActions)
{
    // An Ack with status 00 advances PacketIndex from 4 to 5, but one byte more after it makes it
    // the success frame, which only logs. BaudReply indexes 0 and 9 have no rate and leave the
    // local rate alone. A ReadReply's data count is the chunk size minus 7, not Len, so a wrapped
    // Len of 3 still reports 5. An Ack shorter than its Len, the unknown code 55 and a frame too
    // short for a code all log nothing.
    const LineCase cases[] = {
        {"success frame followed by more", hex("FF 03 80 00 00 83 06"), "升级OK！", Action::None, 4},
        {"confirmation with port", QByteArray("OK\x01", 3), "ret:得到确认命令，停止发送0x00！", Action::StopHandshake, 4},
        {"confirmation O", QByteArray("O"), "ret:得到确认命令，停止发送0x00！", Action::StopHandshake, 4},
        {"OK alone", QByteArray("OK"), "ret:收到的数据不是MCU的命令响应！", Action::None, 4},
        {"check code off by one", hex("FF 03 80 00 00 84"), "ret:数据检验出错，检验码不对！", Action::None, 4},
        {"first half of a split Ack", hex("FF 03 80"), "ret:数据检验出错，检验码不对！", Action::None, 4},
        {"second half of a split Ack", hex("00 00 83"), "ret:收到的数据不是MCU的命令响应！", Action::None, 4},
        {"EndReply", frame("02 06 00"), "ret:升级结束!", Action::None, 4},
        {"IdReply error", frame("02 82 01"), "返回错误！", Action::None, 4},
        {"IdReply", frame("02 82 2A"), "ID:42", Action::None, 4},
        {"BaudReply ok", frame("03 81 00 08"), "ret:波特率设置成功确认！", Action::FollowBaud, 4},
        {"BaudReply failed", frame("03 81 01 08"), "ret:波特率设置失败！", Action::None, 4},
        {"BaudReply auto", frame("03 81 00 00"), "ret:波特率序号0没有对应的波特率，本机波特率不变！", Action::None, 4},
        {"BaudReply beyond the list", frame("03 81 00 09"), "ret:波特率序号9没有对应的波特率，本机波特率不变！",
         Action::None, 4},
        {"Ack ok", hex("FF 03 80 00 00 83"), "收到确认！", Action::PacketAcked, 5},
        {"Ack failed", frame("03 80 01 00"), "ret:失败！", Action::None, 4},
        {"ReadReply with three bytes", hex("FF 07 82 00 00 00 11 22 33 85"), "ret:MCU返回数据包长度：3", Action::None, 4},
        {"ReadReply failed", frame("04 82 01 00 00"), "ret:读数据失败！", Action::None, 4},
        {"ReadReply whose Len wrapped", frame("03 82 00 00 00 01 02 03 04 05"), "ret:MCU返回数据包长度：5",
         Action::None, 4},
        {"Ack not as long as its Len says", frame("04 80 00 00"), "", Action::None, 4},
        {"frame of no response", frame("02 55 00"), "", Action::None, 4},
        {"too short for a code", hex("FF 00 00"), "", Action::None, 4},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        ManualFlags flags;
        ImageTransfer transfer;
        // Starting at 4 shows whether a reply moved the index.
        transfer.PacketIndex = 4;
        const ManualReply reply = ManualResponse(c.chunk, flags, transfer);
        EXPECT_EQ(reply.log, QString::fromUtf8(c.log));
        EXPECT_EQ(reply.action, c.action);
        EXPECT_EQ(transfer.PacketIndex, c.packetIndexAfter);
        if (c.action == Action::FollowBaud) {
            // FollowBaud carries the index from the reply, for the window to switch to.
            EXPECT_EQ(reply.baudIndex, 8);
        }
    }
}

TEST(McuManualResponse, BaudTestReadsOnlyTheFirstChunkAfterTheCommand)
{
    // While BaudTesting is set, the first chunk is only compared with the counting stream 00, 01,
    // 02 and so on. A prefix is enough. iLoop is the first index that differs and strLen the
    // chunk's size, so 00 01 05 fails at 2 of 3.
    const std::pair<QByteArray, const char *> cases[] = {
        {hex("00 01 02 03"), "波特率测试成功！"},
        {hex("00 01 05"), "波特率测试出错！iLoop: 2strLen: 3"},
        {hex("01"), "波特率测试出错！iLoop: 0strLen: 1"},
        {QByteArray("OK\x01", 3), "波特率测试出错！iLoop: 0strLen: 3"}, // even a confirmation is only tested
    };
    for (const auto &[chunk, line] : cases) {
        ManualFlags flags;
        flags.BaudTesting = true;
        ImageTransfer transfer;
        const ManualReply reply = ManualResponse(chunk, flags, transfer);
        EXPECT_EQ(reply.log, QString::fromUtf8(line));
        EXPECT_EQ(reply.action, Action::None);
        // The flag is cleared after one chunk, whatever that chunk held.
        EXPECT_FALSE(flags.BaudTesting);
    }
    QByteArray stream(256, '\0');
    for (int i = 0; i < 256; ++i)
        stream[i] = char(i);
    ManualFlags flags;
    flags.BaudTesting = true;
    ImageTransfer transfer;
    EXPECT_EQ(ManualResponse(stream, flags, transfer).log, QStringLiteral("波特率测试成功！"));
    // Without the flag, the stream starts with 00 rather than FF and is no response.
    EXPECT_EQ(ManualResponse(stream, flags, transfer).log, QStringLiteral("ret:收到的数据不是MCU的命令响应！"))
        << "the second chunk is read as any other";
}

// A ReadReply of the data at 0x0100.. of a 3-packet image (384 bytes).
TEST(McuManualResponse, ReadBackComparesWithTheImageOnlyWithinIt)
{
    // 384 bytes are three 128-byte packets; byte i is i * 3 cut to a byte.
    QByteArray image(384, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 3);
    // Builds a ReadReply with zero address bytes; the start that is compared comes from
    // flags.ReadStart, not from the reply.
    const auto reply = [](const QByteArray &data, uint8_t status = 0) {
        QByteArray bytes = QByteArray(1, char(0xFF)) + char(data.size() + 4) + char(0x82) + char(status) + '\0' + '\0'
                           + data;
        uint8_t check = 0;
        for (int i = 1; i < bytes.size(); ++i)
            check ^= uint8_t(bytes[i]);
        return bytes + char(check);
    };
    QByteArray changed = image.mid(0x100, 16);
    changed[5] = char(~changed[5]);
    struct Case {
        const char *name;
        int start;
        QByteArray chunk;
        int packetIndex;
        const char *log;
    };
    // A difference logs its index within the read data. From 0x170 only 16 bytes lie inside the
    // image, which ends at 0x180, and the rest goes unchecked. From 0x17E the first byte is
    // compared with image[0x17E] = 0x7A and differs at 0, even though the read runs past the end.
    // A failed read, or a PacketIndex of 1, skips the comparison.
    const Case cases[] = {
        {"match", 0x100, reply(image.mid(0x100, 16)), 3, "读出数据和写入的数据相符！"},
        {"difference", 0x100, reply(changed), 3, "读出的数据和写入的数据不符合！5"},
        {"runs past the image", 0x170, reply(image.mid(0x170) + QByteArray(8, char(0xFF))), 3,
         "读出数据的前16个字节和写入的数据相符，其后超出写入的数据范围，未比较！"},
        {"all beyond the image", 0x200, reply(QByteArray(8, char(0xFF))), 3, "读出的数据超出写入的数据范围，未比较！"},
        {"difference before the end", 0x17E, reply(QByteArray(4, char(0x55))), 3, "读出的数据和写入的数据不符合！0"},
        {"failed read is not compared", 0x100, reply({}, 1), 3, "ret:读数据失败！"},
        {"no image of more than one packet written", 0x100, reply(image.mid(0x100, 16)), 1,
         "ret:MCU返回数据包长度：16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualFlags flags;
        flags.ReadVerify = true;
        flags.ReadStart = uint16_t(c.start);
        ImageTransfer transfer;
        transfer.Image = image;
        transfer.PacketIndex = c.packetIndex;
        EXPECT_EQ(ManualResponse(c.chunk, flags, transfer).log, QString::fromUtf8(c.log));
        // ReadVerify is cleared by the reply it was set for, so the second identical reply gets an
        // ordinary ret: line.
        EXPECT_FALSE(flags.ReadVerify);
        EXPECT_TRUE(ManualResponse(c.chunk, flags, transfer).log.startsWith(QStringLiteral("ret:")))
            << "the next reply is not compared";
    }
}
