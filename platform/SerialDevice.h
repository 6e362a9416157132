// A serial device opened the POSIX way for the scanner's channel: exclusive, non-blocking, raw.
// Line settings come from a settings text in the Windows form "baud=%d parity=%c data=%d stop=%d"
// and any baud rate the driver takes is set exactly (a pseudo terminal accepts any rate and
// ignores it). Every call that can fail returns false or -1 and leaves the reason in errno.
#pragma once

#include "LinePort.h"

#include <cstdint>
#include <memory>
#include <string>

class SerialDevice : public LinePort {
public:
    // Reads a settings text "baud=%d parity=%c data=%d stop=%d"; false (errno EINVAL) when the
    // text has another form or names a setting a serial line cannot have.
    static bool parseSettings(const std::string &text, LineSettings &settings);

    SerialDevice();
    ~SerialDevice() override;

    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens the device for reading and writing, non-blocking, not as controlling terminal, and
    // exclusively: a device that another open (of this process or another, root included)
    // holds fails with EBUSY.
    bool open(const std::string &path) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }
    // Whether the open device is a built-in UART's node with no hardware behind it: its driver
    // reports no port type.
    bool isEmptyUartNode() const;

    // Reads the device's current line settings (GetCommState).
    bool readLineState() override;
    // Applies settings over the state read: raw bytes, no flow control, receiver on, modem lines
    // ignored, the given rate, parity, data and stop bits (SetCommState).
    bool applyLineSettings(const LineSettings &settings) override;
    bool rateIsGiven() const override { return false; }

    // Discards whatever the driver holds, in both directions.
    bool purge() override;
    // Bytes the driver has received and not yet handed over; -1 on error.
    int inputQueue() const override;
    // Up to count bytes the driver holds; 0 when it holds none; -1 on error.
    int read(uint8_t *dst, int count) override;
    // Writes all count bytes, waiting while the device is busy. Returns count, or -1 on error
    // and when the device took nothing for the write timeout (ETIMEDOUT).
    int write(const uint8_t *data, int count) override;

private:
    int fd_ = -1;
    struct State;
    std::unique_ptr<State> state_; // the line state read last
};
