/*
 * Models the loader's side of the protocol one byte at a time. Receive either confirms a handshake
 * or collects a frame, checks its length and XOR check, and passes each complete frame to Command,
 * which dispatches on the code byte to the handlers below. The handlers read and change the three
 * memory areas and the handshake, framing and read-enable flags. They return an Answer whose
 * bytes, rate changes and flags the caller acts on. FLASH and IFB writes go through program(),
 * which can only clear bits, while XDATA is overwritten. ConfirmSent must follow each
 * confirmation, or sync bytes never count towards a resync.
 */
#include "LoaderModel.h"

#include <algorithm>

namespace loadersim {

namespace {

constexpr uint8_t kStart = 0xFF;
constexpr int kPacket = 128;
constexpr int kBaudIndexes = 9;  // "auto" and eight rates
constexpr int kPort0MaxIndex = 5; // port 0 runs at most 19200 baud
constexpr int kTestStream = 256;

enum Status : uint8_t { Ok = 0, Failed = 1, BadCheck = 2 };
enum AreaCode : uint8_t { FlashArea = 1, XdataArea = 2, IfbArea = 3 };

uint8_t at(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

QByteArray bytes(std::initializer_list<uint8_t> values)
{
    QByteArray result;
    for (const uint8_t v : values)
        result.append(char(v));
    return result;
}

// XOR of every byte between the start byte and the last one, which is the check slot, so it works
// on a received frame and on one built with a zero placeholder.
uint8_t checkOf(const QByteArray &frame)
{
    uint8_t check = 0;
    for (int i = 1; i < frame.size() - 1; ++i)
        check ^= at(frame, i);
    return check;
}

// Flash programming clears bits only.
void program(QByteArray &memory, int address, const QByteArray &data)
{
    // Each byte is ANDed in: 0xF0 programmed with 0x3C leaves 0x30, so only an erase brings bits
    // back to 1.
    for (int i = 0; i < data.size(); ++i)
        memory[address + i] = char(at(memory, address + i) & at(data, i));
}

// What a failed packet leaves behind: some of its bits programmed.
QByteArray damaged(const QByteArray &data)
{
    QByteArray result = data;
    for (char &c : result)
        c = char(uint8_t(c) & 0x0F);
    return result;
}

} // namespace

QByteArray Frame(uint8_t code, const QByteArray &parameters)
{
    // Len counts the code and the parameters, not the check; AckFrame(Ok) becomes FF 03 80 00 00
    // 83, the check being 03^80^00^00.
    QByteArray frame = bytes({kStart, uint8_t(parameters.size() + 1), code}) + parameters + QByteArray(1, '\0');
    frame[frame.size() - 1] = char(checkOf(frame));
    return frame;
}

QByteArray AckFrame(uint8_t status)
{
    return Frame(0x80, bytes({status, 0}));
}

LoaderModel::LoaderModel(LoaderConfig config)
    : config_(std::move(config)), baudIndex_(config_.handshakeBaudIndex), flash_(kFlashSize, char(0xFF)),
      xdata_(kXdataSize, '\0'), ifb_(kIfbSize, char(0xFF))
{
}

bool LoaderModel::Load(const QByteArray &flash, const QByteArray &xdata, const QByteArray &ifb)
{
    if (flash.size() != kFlashSize || xdata.size() != kXdataSize || ifb.size() != kIfbSize)
        return false;
    flash_ = flash;
    xdata_ = xdata;
    ifb_ = ifb;
    return true;
}

// Any byte while waiting for the handshake is a sync byte. In download mode bytes outside a
// frame are stray sync bytes; a long run of them, after the confirmation has gone out, is a new
// handshake at the handshake rate (how long: kResyncBytes).
Answer LoaderModel::Receive(uint8_t byte)
{
    if (handshake_)
        return Confirm(-1);
    if (frame_.isEmpty() && byte != kStart) {
        // Until ConfirmSent, sync bytes do not add to the run, so those the tool sent before it
        // could see the confirmation never start a new handshake.
        syncRun_ += confirming_ ? 0 : 1;
        return syncRun_ >= (framed_ ? kResyncBytes : kLostConfirmationBytes) ? Confirm(config_.handshakeBaudIndex) : Answer{};
    }
    syncRun_ = 0;
    frame_.append(char(byte));
    // A frame is complete at Len + 3 bytes (start, Len, check): Len 2 waits for 5 bytes.
    if (frame_.size() < 2 || frame_.size() < at(frame_, 1) + 3)
        return {};
    const QByteArray frame = frame_;
    frame_.clear();
    framed_ = true;
    // Frames are counted once complete, bad ones included; with silentAfter 3 the fourth frame and
    // all later ones get no answer, while handshakes are still confirmed.
    if (config_.silentAfter >= 0 && ++framesReceived_ > config_.silentAfter)
        return {};
    if (checkOf(frame) != at(frame, frame.size() - 1))
        return {AckFrame(BadCheck)};
    return Command(frame);
}

Answer LoaderModel::Confirm(int baudBefore)
{
    handshake_ = false;
    confirming_ = true;
    framed_ = false;
    syncRun_ = 0;
    frame_.clear();
    // A handshake always puts the loader back at the handshake rate, whatever SetBaud granted
    // before.
    baudIndex_ = config_.handshakeBaudIndex;
    Answer answer{QByteArray("OK") + char(config_.port), baudBefore};
    answer.confirm = true;
    return answer;
}

Answer LoaderModel::Command(const QByteArray &frame)
{
    const int len = at(frame, 1);
    const uint8_t code = len >= 1 ? at(frame, 2) : 0;
    const auto parameter = [&frame](int i) { return at(frame, 3 + i); };
    switch (code) {
    case 0x01: return len == 2 ? SetBaud(parameter(0)) : Answer{};
    case 0x02: {
        QByteArray stream(kTestStream, '\0');
        for (int i = 0; i < kTestStream; ++i)
            stream[i] = char(i);
        return {stream};
    }
    case 0x03:
        // Code 3 is Unlock when it carries four code bytes (Len 5) and CallXdata when Len is 4;
        // any other length fails.
        if (len == 5)
            return {AckFrame(frame.mid(3, 4) == config_.unlockCode ? Ok : Failed)};
        return {AckFrame(len == 4 ? Ok : Failed)}; // CallXdata: nothing to run here
    case 0x04:
    case 0x06: return Write(frame);
    case 0x05: return len == 2 ? EraseAll(parameter(0)) : Answer{};
    case 0x07: {
        handshake_ = true;
        // EndUpgrade: the same bytes AckFrame(Ok) would build, marked as the end of the upgrade;
        // afterwards the line returns to the handshake rate, and with handshake_ set the next byte
        // is confirmed as a new handshake.
        return {bytes({0xFF, 0x03, 0x80, 0x00, 0x00, 0x83}), -1, config_.handshakeBaudIndex, true};
    }
    case 0x08: return len == 5 ? Read(frame) : Answer{};
    case 0x09:
        readEnabled_ = len == 2 && parameter(0) == config_.readEnableCode;
        return {AckFrame(readEnabled_ ? Ok : Failed)};
    case 0x0A: return len == 3 ? ErasePage(parameter(0)) : Answer{};
    case 0x0B:
        if (len == 2) {
            sizes_ = parameter(0);
            return {AckFrame(Ok)};
        }
        // Code 0B with Len 2 sets the sizes byte; any other length is the crystal check.
        return {AckFrame(config_.failCrystal ? Failed : Ok)};
    default: return {};
    }
}

// "auto" keeps the rate the loader runs at, and the answer says so with index 0; port 0 refuses
// rates above 19200.
Answer LoaderModel::SetBaud(uint8_t index) const
{
    const bool known = index < kBaudIndexes;
    // On port 0, index 6 (38400) and above are refused; a refusal reports baudIndex_ as the rate
    // kept.
    const bool allowed = known && !config_.failBaud && !(config_.port == 0 && index > kPort0MaxIndex);
    const uint8_t granted = allowed ? index : uint8_t(baudIndex_);
    Answer answer{Frame(0x81, bytes({allowed ? Ok : Failed, granted}))};
    // Only a granted index other than auto changes the rate, and only once the answer has gone out
    // at the old one.
    if (allowed && index != 0)
        answer.baudAfter = granted;
    return answer;
}

Answer LoaderModel::Write(const QByteArray &frame)
{
    const int count = at(frame, 6);
    // Layout FF, Len, code, area, address high, address low, count, data, check: Len covers code,
    // area, both address bytes, count and data, so a 128-byte packet needs Len 133.
    if (at(frame, 1) != count + 5)
        return {AckFrame(Failed)};
    const int address = at(frame, 4) << 8 | at(frame, 5);
    return {AckFrame(Store(at(frame, 3), address, frame.mid(7, count)))};
}

uint8_t LoaderModel::Store(uint8_t area, int address, const QByteArray &data)
{
    const int end = address + int(data.size());
    switch (area) {
    case FlashArea: {
        if (end > kFlashSize)
            return Failed;
        // failPacket 3 picks the 128-byte write at address 384; failedOnce_ makes only the first
        // attempt fail, and a retry without an erase leaves the upper four bits of each byte
        // cleared.
        const bool chosen = data.size() == kPacket && address == config_.failPacket * kPacket;
        if (chosen && !failedOnce_) {
            failedOnce_ = true;
            program(flash_, address, damaged(data));
            return Failed;
        }
        program(flash_, address, data);
        // The chosen byte is set from the data with bit 0 flipped rather than ANDed in, so it
        // reads back wrong.
        if (config_.corruptAddress >= address && config_.corruptAddress < end)
            flash_[config_.corruptAddress] = char(at(data, config_.corruptAddress - address) ^ 0x01);
        return Ok;
    }
    case XdataArea:
        // XDATA is overwritten by a plain copy, and the chosen packet fails on every attempt.
        if (end > kXdataSize || (data.size() == kPacket && address == config_.failXdataPacket * kPacket))
            return Failed;
        std::copy(data.begin(), data.end(), xdata_.begin() + address);
        return Ok;
    case IfbArea:
        if (end > kIfbSize)
            return Failed;
        program(ifb_, address, data);
        return Ok;
    default: return Failed;
    }
}

// The reply's Len is one byte: for more than 251 data bytes it holds the low byte of the count.
Answer LoaderModel::Read(const QByteArray &frame) const
{
    const uint8_t area = at(frame, 3);
    const int address = at(frame, 4) << 8 | at(frame, 5);
    const int count = at(frame, 6);
    const QByteArray *memory = area == FlashArea ? &flash_ : area == XdataArea ? &xdata_ : area == IfbArea ? &ifb_ : nullptr;
    if (!readEnabled_ || !memory || address + count > memory->size())
        return {Frame(0x82, bytes({Failed, 0, 0}))};
    const QByteArray data = memory->mid(address, count);
    QByteArray reply = bytes({kStart, uint8_t(count + 4), 0x82, Ok, uint8_t(address >> 8), uint8_t(address)}) + data
                       + QByteArray(1, '\0');
    reply[reply.size() - 1] = char(checkOf(reply));
    return {reply};
}

Answer LoaderModel::EraseAll(uint8_t selector)
{
    if (config_.failErase)
        return {AckFrame(Failed)};
    // Selector 0 erases FLASH and 1 erases IFB; any other is answered Failed without erasing, and
    // failErase refuses every selector.
    if (selector == 0)
        flash_.fill(char(0xFF));
    else if (selector == 1)
        ifb_.fill(char(0xFF));
    return {AckFrame(selector <= 1 ? Ok : Failed)};
}

Answer LoaderModel::ErasePage(uint8_t highAddress)
{
    // The page is named by its high address byte: 4 gives 0x400, page 1; 5 gives 0x500, off a page
    // boundary, and 0x80 gives 32768, past the end, so both of those fail.
    const int address = highAddress << 8;
    if (config_.failErase || address % kPageSize != 0 || address >= kFlashSize)
        return {AckFrame(Failed)};
    std::fill(flash_.begin() + address, flash_.begin() + address + kPageSize, char(0xFF));
    return {AckFrame(Ok)};
}

} // namespace loadersim
