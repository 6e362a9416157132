// The behaviour of the microcontroller's download loader, without I/O: bytes from the tool go in
// one at a time (when they have fully arrived on the line), answers come out. It confirms the
// handshake with "OK" and its port number, then takes framed commands: baud rate and its test
// stream, unlock, erase (all or a page), writes into FLASH, XDATA and IFB, reads, sizes, crystal
// check, end of upgrade. FLASH and IFB behave as flash memory: erasing sets bytes to FF and
// programming can only clear bits, so a page written twice without an erase in between is wrong.
// The memory is the device's: it stays as it is from one upgrade run to the next (a new handshake,
// a run abandoned half way), as a board's memory does while it stays powered.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace loadersim {

struct LoaderConfig {
    uint8_t port = 1;                          // the loader's serial port, reported on confirmation
    int handshakeBaudIndex = 4;                // rate of the handshake (9600)
    int failPacket = -1;                       // this FLASH image packet fails once (-1: none)
    bool failCrystal = false;                  // the crystal check fails
    int silentAfter = -1;                      // frames answered before the loader falls silent (-1: all)
    bool failErase = false;                    // EraseMem and ErasePage fail
    bool failBaud = false;                     // SetBaud is refused
    int failXdataPacket = -1;                  // this XDATA image packet always fails (-1: none)
    int corruptAddress = -1;                   // this FLASH byte is stored with its lowest bit flipped
    QByteArray unlockCode = QByteArray(4, '\0');
    uint8_t readEnableCode = 0;
};

// The loader's answer to a byte, and the rates around it (baud indexes, -1: unchanged).
struct Answer {
    QByteArray bytes;
    int baudBefore = -1; // the line runs at this rate before the answer goes out
    int baudAfter = -1;  // and at this one once it is out
    bool ended = false;  // the upgrade has ended: the memory is final
    bool confirm = false; // the handshake's confirmation
};

class LoaderModel {
public:
    static constexpr int kPageSize = 1024;
    static constexpr int kPageCount = 32;
    static constexpr int kFlashSize = kPageCount * kPageSize;
    static constexpr int kXdataSize = 65536;
    static constexpr int kIfbSize = 256;
    // Sync bytes in a row, after the confirmation went out, that start a new handshake: once the
    // tool has sent a frame since the confirmation (a new run), kResyncBytes; before that the tool
    // may simply not have read the confirmation yet (a busy computer keeps its sync timer going
    // while its reader waits), so only a run far longer than that, kLostConfirmationBytes (3 s
    // of the tool's 10 ms sync bytes), says the confirmation never reached it.
    static constexpr int kResyncBytes = 20;
    static constexpr int kLostConfirmationBytes = 300;

    explicit LoaderModel(LoaderConfig config);

    Answer Receive(uint8_t byte);
    // The confirmation has gone out on the line. Sync bytes sent before the tool could see it
    // (however slowly the loader answers) do not count towards a new handshake.
    void ConfirmSent()
    {
        confirming_ = false;
        syncRun_ = 0;
    }

    // Starts from memory a dump wrote: each block exactly the size of its area, or the call
    // returns false and the memory is as it was.
    bool Load(const QByteArray &flash, const QByteArray &xdata, const QByteArray &ifb);

    bool InHandshake() const { return handshake_; }
    const QByteArray &Flash() const { return flash_; }
    const QByteArray &Xdata() const { return xdata_; }
    const QByteArray &Ifb() const { return ifb_; }
    uint8_t Sizes() const { return sizes_; }

private:
    Answer Confirm(int baudBefore);
    Answer Command(const QByteArray &frame);
    Answer SetBaud(uint8_t index) const;
    Answer Write(const QByteArray &frame);
    Answer Read(const QByteArray &frame) const;
    Answer EraseAll(uint8_t selector);
    Answer ErasePage(uint8_t highAddress);
    uint8_t Store(uint8_t area, int address, const QByteArray &data);

    const LoaderConfig config_;
    int baudIndex_;
    bool handshake_ = true;
    int syncRun_ = 0;
    bool confirming_ = false; // the confirmation is not on the line yet
    bool framed_ = false;     // a frame has come since the last confirmation
    QByteArray frame_; // the command frame being received
    bool failedOnce_ = false;
    int framesReceived_ = 0;
    bool readEnabled_ = false;
    uint8_t sizes_ = 0x0E; // 32k FLASH, 2k RAM
    QByteArray flash_;
    QByteArray xdata_;
    QByteArray ifb_;
};

// A frame of the loader's protocol: FF, Len, code, parameters, XOR of the bytes after FF.
QByteArray Frame(uint8_t code, const QByteArray &parameters);
QByteArray AckFrame(uint8_t status);

} // namespace loadersim
