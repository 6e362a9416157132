/*
 * Interprets each received chunk in manual mode in a fixed order: a pending baud test takes the
 * chunk whatever it holds, then the success frame, then invalid frames, then valid frames by
 * response code. The helpers return a ManualReply. The ack and read branches also update the
 * shared ImageTransfer and ManualFlags, so a flag set by a command is used up by the next matching
 * chunk.
 */
#include "ManualResponse.h"

#include "LoaderFrames.h"
#include "LoaderLink.h"

#include <algorithm>

namespace {

using Action = ManualReply::Action;

// Data begins after FF, Len, code, status and two more bytes, and the last byte is the check code.
constexpr int kReadDataOffset = 6;

uint8_t at(const QByteArray &chunk, int i)
{
    return uint8_t(chunk[i]);
}

// The first piece of the test stream must count up from 0.
QString baudTestLine(const QByteArray &chunk)
{
    // An empty chunk passes. Since uint8_t(i) wraps, byte 256 must be 0 again.
    for (int i = 0; i < chunk.size(); ++i) {
        if (at(chunk, i) != uint8_t(i))
            return QStringLiteral("波特率测试出错！iLoop: ") + QString::number(i) + QStringLiteral("strLen: ")
                   + QString::number(chunk.size());
    }
    return QStringLiteral("波特率测试成功！");
}

ManualReply nonFrame(const QByteArray &chunk)
{
    const NonFrame kind = ClassifyNonFrame(chunk);
    // Only a confirmation asks the window to do anything. baudIndex stays 0.
    return {NonFrameLogText(kind), kind == NonFrame::Confirm ? Action::StopHandshake : Action::None, 0};
}

ManualReply baudReply(const QByteArray &chunk)
{
    if (at(chunk, 3) != 0)
        return {QStringLiteral("ret:波特率设置失败！")};
    const int index = at(chunk, 4);
    // Index 0 ("auto") also names no rate here, so it is reported and the port does not follow.
    if (!loader::BaudRateOfIndex(index))
        return {QStringLiteral("ret:波特率序号") + QString::number(index) + QStringLiteral("没有对应的波特率，本机波特率不变！")};
    return {QStringLiteral("ret:波特率设置成功确认！"), Action::FollowBaud, index};
}

ManualReply ack(const QByteArray &chunk, ImageTransfer &transfer)
{
    if (at(chunk, 3) != 0)
        return {QStringLiteral("ret:失败！")};
    // PacketIndex advances only on status 0.
    ++transfer.PacketIndex;
    return {QStringLiteral("收到确认！"), Action::PacketAcked, 0};
}

// A failed read has no data to compare: its line stays.
ManualReply readReply(const QByteArray &chunk, ManualFlags &flags, const ImageTransfer &transfer)
{
    const bool ok = at(chunk, 3) == 0;
    // A 12-byte reply yields the 5 bytes at offsets 6 to 10. For a 5-byte Id-sized chunk, the
    // negative length is clamped to an empty array.
    const QByteArray data = chunk.mid(kReadDataOffset, std::max<qsizetype>(chunk.size() - kReadDataOffset - 1, 0));
    ManualReply reply{ok ? QStringLiteral("ret:MCU返回数据包长度：") + QString::number(data.size())
                         : QStringLiteral("ret:读数据失败！")};
    if (flags.ReadVerify) {
        // ReadVerify is cleared on any ReadReply, even a failed one, so one armed read verifies at
        // most once.
        if (ok && transfer.PacketIndex > 1)
            reply.log = CompareReadBack(data, transfer.Image, flags.ReadStart);
        flags.ReadVerify = false;
    }
    return reply;
}

// A valid frame of at least four bytes: the responses by code, whole ones by their length.
ManualReply response(const QByteArray &chunk, ManualFlags &flags, ImageTransfer &transfer)
{
    const int n = int(chunk.size());
    // End, Id, Baud and Ack need the exact Len + 3 length. A ReadReply is still taken when it is
    // not whole, in the last branch.
    const bool whole = n == at(chunk, 1) + 3;
    const uint8_t code = at(chunk, 2);
    if (whole && code == loader::code::EndReply)
        return {QStringLiteral("ret:升级结束!")};
    // A whole 5-byte ReadReply is the Id reply: status 1 is an error, and any other value is shown
    // as the ID.
    if (whole && code == loader::code::ReadReply && n == 5)
        return {at(chunk, 3) == 1 ? QStringLiteral("返回错误！") : QStringLiteral("ID:") + QString::number(at(chunk, 3))};
    if (whole && code == loader::code::BaudReply && n >= 6)
        return baudReply(chunk);
    if (whole && code == loader::code::Ack && n >= 5)
        return ack(chunk, transfer);
    if (code == loader::code::ReadReply && n >= 5)
        return readReply(chunk, flags, transfer);
    return {};
}

} // namespace

ManualReply ManualResponse(const QByteArray &chunk, ManualFlags &flags, ImageTransfer &transfer)
{
    if (flags.BaudTesting) {
        flags.BaudTesting = false;
        return {baudTestLine(chunk)};
    }
    // The size must exceed 6, so the bare 6-byte success frame falls through and is handled below
    // as a status-0 Ack, which counts a packet.
    if (chunk.size() > 6 && chunk.startsWith(loader::SuccessFrame()))
        return {QStringLiteral("升级OK！")};
    if (!loader::IsValidFrame(chunk))
        return nonFrame(chunk);
    if (chunk.size() < 4) // no room for a code before the check code
        return {};
    return response(chunk, flags, transfer);
}

QString CompareReadBack(const QByteArray &data, const QByteArray &image, int start)
{
    // The count is the number of positions inside the image. For example, an image of 100 bytes,
    // start 90 and 16 read bytes give 10 compared. A start past the image gives 0.
    const int compared = std::clamp(int(image.size()) - start, 0, int(data.size()));
    for (int i = 0; i < compared; ++i) {
        // The reported index is relative to start, not an image address.
        if (data[i] != image[start + i])
            return QStringLiteral("读出的数据和写入的数据不符合！") + QString::number(i);
    }
    // Empty data matches here before the "not compared" case is reached.
    if (compared == data.size())
        return QStringLiteral("读出数据和写入的数据相符！");
    if (compared == 0)
        return QStringLiteral("读出的数据超出写入的数据范围，未比较！");
    return QStringLiteral("读出数据的前") + QString::number(compared)
           + QStringLiteral("个字节和写入的数据相符，其后超出写入的数据范围，未比较！");
}
