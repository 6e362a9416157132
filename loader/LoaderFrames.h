// The frames exchanged with the microcontroller's download loader, and the bytes around them.
//
// A frame is FF, Len, Code, parameters, CheckCode: Len counts the bytes from Code up to (not
// including) the check code, so the whole frame is Len + 3 bytes; the check code is the XOR of
// every byte after the start byte. Addresses are 16 bits, high byte first. Besides frames the
// line carries single sync bytes during the handshake, the loader's short confirmation "OK" plus
// its port number, and the baud test stream.
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace loader {

constexpr uint8_t kStart = 0xFF;
constexpr int kMaxParameters = 254; // Len is one byte and counts the code too
constexpr int kMaxWriteData = 250;  // WriteMem: Len = n + 5
constexpr int kPacketSize = 128;    // one image packet
constexpr int kPageCount = 32;      // FLASH pages of 1024 bytes

// Command codes (tool to loader). Unlock shares its code with CallXdata, VerifyCrystal with
// SetSizes; they differ in Len and parameters.
namespace code {
constexpr uint8_t SetBaud = 0x01;
constexpr uint8_t TestBaud = 0x02;
constexpr uint8_t CallXdata = 0x03;
constexpr uint8_t Unlock = 0x03;
constexpr uint8_t WriteMem = 0x04;
constexpr uint8_t EraseMem = 0x05;
constexpr uint8_t ProgramMem = 0x06;
constexpr uint8_t EndUpgrade = 0x07;
constexpr uint8_t ReadMem = 0x08;
constexpr uint8_t EnableRead = 0x09;
constexpr uint8_t ErasePage = 0x0A;
constexpr uint8_t SetSizes = 0x0B;
constexpr uint8_t VerifyCrystal = 0x0B;

// Response codes (loader to tool).
constexpr uint8_t Ack = 0x80;
constexpr uint8_t BaudReply = 0x81;
constexpr uint8_t ReadReply = 0x82; // also IdReply, a 5-byte frame
constexpr uint8_t EndReply = 0x06;
} // namespace code

// Memory areas of WriteMem, ProgramMem and ReadMem (position in the tool's area lists + 1).
enum class Area : uint8_t { Flash = 1, Xdata = 2, Ifb = 3 };
// EraseMem's own selector.
enum class EraseTarget : uint8_t { Flash = 0, Ifb = 1 };

// The baud index of SetBaud and BaudReply, in the order of the tool's baud lists.
constexpr std::array<const char *, 9> kBaudTexts = {"auto", "1200",  "2400",  "4800",  "9600",
                                                    "19200", "38400", "57600", "115200"};
// The rate a baud index names; nothing for "auto" (index 0) and for indexes beyond the list.
std::optional<int> BaudRateOfIndex(int index);

// The check code of a frame of that length: XOR of the bytes from offset 1 up to (not
// including) the last one. The frame is not changed.
uint8_t CalcCheck(const QByteArray &frame, int length);

// A whole frame: start byte, Len, code, parameters and check code. At most kMaxParameters
// parameter bytes (std::length_error beyond).
QByteArray BuildFrame(uint8_t code, const QByteArray &parameters);

QByteArray SetBaudFrame(uint8_t baudIndex);
QByteArray TestBaudFrame();
QByteArray CallXdataFrame(uint16_t address);
QByteArray UnlockFrame(const QByteArray &unlockCode); // the 4 bytes of UnlockCode
// Area, address and count before the data; at most kMaxWriteData bytes.
QByteArray WriteMemFrame(Area area, uint16_t address, const QByteArray &data);
// As WriteMem with code 0x06: image packets for FLASH and IFB.
QByteArray ProgramMemFrame(Area area, uint16_t address, const QByteArray &data);
QByteArray EraseMemFrame(EraseTarget target);
QByteArray EndUpgradeFrame();
QByteArray ReadMemFrame(Area area, uint16_t address, uint8_t count);
QByteArray EnableReadFrame(uint8_t readEnableCode);
// page 0..31 (shown to the user as 1..32); the frame carries page * 4, the high address byte.
QByteArray ErasePageFrame(int page);
// Flash size index 0..2 ("8k", "16k", "32k"), RAM size index 0..3 ("512", "1k", "1.5k", "2k").
QByteArray SetSizesFrame(int flashSizeIndex, int ramSizeIndex);
QByteArray VerifyCrystalFrame();

// The success frame of the whole upgrade: an Ack with status 0 and a zero fourth byte.
const QByteArray &SuccessFrame();

// A received chunk is a valid frame when it starts with FF and its last byte is the XOR of the
// bytes between the first and the last. Whether its length matches Len is the reader's business.
bool IsValidFrame(const QByteArray &chunk);
// A valid frame exactly as long as its Len says: nothing more of it can follow.
bool IsWholeFrame(const QByteArray &bytes);

// The loader's answer to the sync bytes, in one of its three forms: "O" alone, "K" alone, or
// "OK" followed by the number of the loader's serial port (only this form carries it).
struct Confirm {
    std::optional<uint8_t> port;
};
std::optional<Confirm> ParseConfirm(const QByteArray &chunk);
// A letter of the confirmation: each alone is the one-byte form.
bool IsConfirmLetter(char c);
// The start of the three-byte form, before the port number.
inline const QByteArray kConfirmStart = QByteArrayLiteral("OK");

// The sync byte that follows this one: 00, 40, 80, C0, 00, ...
uint8_t NextSyncByte(uint8_t syncByte);

} // namespace loader
