/*
 * Builds each command frame the tool sends to the loader and checks the frames and confirmations
 * it receives. Every command builder packs its parameters, with addresses high byte first, and
 * hands them to BuildFrame, which adds the start byte, Len, code and the XOR check from CalcCheck.
 * On the receiving side, IsValidFrame and IsWholeFrame reuse CalcCheck, ParseConfirm recognises
 * the handshake confirmation and NextSyncByte steps the sync byte cycle.
 */
#include "LoaderFrames.h"

#include <stdexcept>

namespace loader {

namespace {

QByteArray bytes(std::initializer_list<uint8_t> values)
{
    QByteArray result;
    for (const uint8_t v : values)
        result.append(char(v));
    return result;
}

QByteArray memoryFrame(uint8_t frameCode, Area area, uint16_t address, const QByteArray &data)
{
    // Four header bytes plus 250 data bytes make 254 parameters, so Len reaches 255 and
    // BuildFrame's own limit is never exceeded here.
    if (data.size() > kMaxWriteData)
        throw std::length_error("memory frame holds at most 250 data bytes");
    // Address 0x1234 goes out as 0x12 then 0x34, followed by the data count.
    return BuildFrame(frameCode, bytes({uint8_t(area), uint8_t(address >> 8), uint8_t(address),
                                        uint8_t(data.size())}) +
                                     data);
}

} // namespace

std::optional<int> BaudRateOfIndex(int index)
{
    // Index 0 ("auto") and indexes past the list give nothing, so toInt only ever sees numeric
    // texts; index 8 gives 115200.
    if (index <= 0 || index >= int(kBaudTexts.size()))
        return std::nullopt;
    return QByteArray(kBaudTexts[size_t(index)]).toInt();
}

const QByteArray &SuccessFrame()
{
    // Len 3 covers 80 00 00, and the check is 03 ^ 80 = 83. The static is built once, on the first
    // call.
    static const QByteArray frame = bytes({0xFF, 0x03, 0x80, 0x00, 0x00, 0x83});
    return frame;
}

uint8_t CalcCheck(const QByteArray &frame, int length)
{
    uint8_t check = 0;
    // The start byte and the last slot are both skipped, so the result is the same whether the
    // check slot is still zero or already filled. A length under 2 gives 0.
    for (int i = 1; i < length - 1; ++i)
        check ^= uint8_t(frame[i]);
    return check;
}

QByteArray BuildFrame(uint8_t frameCode, const QByteArray &parameters)
{
    if (parameters.size() > kMaxParameters)
        throw std::length_error("frame parameters exceed the one-byte length field");
    QByteArray frame(int(parameters.size()) + 4, '\0');
    frame[0] = char(kStart);
    // Len counts the code byte too, so 254 parameters give Len 255.
    frame[1] = char(parameters.size() + 1);
    frame[2] = char(frameCode);
    std::copy(parameters.begin(), parameters.end(), frame.begin() + 3);
    // The check slot is still zero here, but CalcCheck leaves it out anyway.
    frame[frame.size() - 1] = char(CalcCheck(frame, int(frame.size())));
    return frame;
}

QByteArray SetBaudFrame(uint8_t baudIndex)
{
    return BuildFrame(code::SetBaud, bytes({baudIndex}));
}

QByteArray TestBaudFrame()
{
    return BuildFrame(code::TestBaud, {});
}

QByteArray CallXdataFrame(uint16_t address)
{
    return BuildFrame(code::CallXdata, bytes({uint8_t(address >> 8), uint8_t(address), 0}));
}

QByteArray UnlockFrame(const QByteArray &unlockCode)
{
    if (unlockCode.size() != 4)
        throw std::invalid_argument("the unlock code has 4 bytes");
    return BuildFrame(code::Unlock, unlockCode);
}

QByteArray WriteMemFrame(Area area, uint16_t address, const QByteArray &data)
{
    return memoryFrame(code::WriteMem, area, address, data);
}

QByteArray ProgramMemFrame(Area area, uint16_t address, const QByteArray &data)
{
    return memoryFrame(code::ProgramMem, area, address, data);
}

QByteArray EraseMemFrame(EraseTarget target)
{
    return BuildFrame(code::EraseMem, bytes({uint8_t(target)}));
}

QByteArray EndUpgradeFrame()
{
    return BuildFrame(code::EndUpgrade, {});
}

QByteArray ReadMemFrame(Area area, uint16_t address, uint8_t count)
{
    return BuildFrame(code::ReadMem,
                      bytes({uint8_t(area), uint8_t(address >> 8), uint8_t(address), count}));
}

QByteArray EnableReadFrame(uint8_t readEnableCode)
{
    return BuildFrame(code::EnableRead, bytes({readEnableCode}));
}

QByteArray ErasePageFrame(int page)
{
    if (page < 0 || page >= kPageCount)
        throw std::out_of_range("FLASH page out of range");
    // A page is 1024 bytes, four times 256, so page 5 sends 0x14, the high byte of address 0x1400,
    // with a zero low byte.
    return BuildFrame(code::ErasePage, bytes({uint8_t(page * 4), 0}));
}

QByteArray SetSizesFrame(int flashSizeIndex, int ramSizeIndex)
{
    // The flash index fills bits 0 and 1 and the RAM index bits 2 and up. For example, flash 2
    // with RAM 3 gives 2 | 12 = 0x0E.
    return BuildFrame(code::SetSizes, bytes({uint8_t(flashSizeIndex | (ramSizeIndex << 2))}));
}

QByteArray VerifyCrystalFrame()
{
    return BuildFrame(code::VerifyCrystal, {});
}

bool IsValidFrame(const QByteArray &chunk)
{
    const int n = int(chunk.size());
    // A two-byte chunk has a check of 0, so FF 00 passes.
    return n >= 2 && uint8_t(chunk[0]) == kStart && uint8_t(chunk[n - 1]) == CalcCheck(chunk, n);
}

bool IsWholeFrame(const QByteArray &bytes)
{
    // The size is checked before byte 1 is read. For the success frame, Len 3 gives 6 bytes.
    return bytes.size() >= 3 && bytes.size() == uint8_t(bytes[1]) + 3 && IsValidFrame(bytes);
}

std::optional<Confirm> ParseConfirm(const QByteArray &chunk)
{
    if (chunk.size() == 1 && IsConfirmLetter(chunk[0]))
        return Confirm{};
    // "OK" followed by one byte gives that byte as the port. "OK" alone matches neither form and
    // gives nothing.
    if (chunk.size() == kConfirmStart.size() + 1 && chunk.startsWith(kConfirmStart))
        return Confirm{uint8_t(chunk.back())};
    return std::nullopt;
}

bool IsConfirmLetter(char c)
{
    return c == 'O' || c == 'K';
}

uint8_t NextSyncByte(uint8_t syncByte)
{
    // The cycle is 00, 40, 80, C0, then back to 00. Other values step by 0x40, wrapping modulo
    // 256.
    return syncByte == 0xC0 ? 0x00 : uint8_t(syncByte + 0x40);
}

} // namespace loader
