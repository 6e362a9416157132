// The line to the scanner as the serial channel sees it: either a serial device or a raw TCP
// connection to a serial device server ("tcp://HOST:PORT"), behind one interface. The channel
// polls fd() for input and for a hang-up (POLLHUP or POLLERR: an adapter pulled out, a connection
// closed or found dead) and calls the rest; every call that can fail returns false or -1 and
// leaves the reason in errno. Error numbers are the system's (errno) when positive and a name
// lookup's (EAI_* of getaddrinfo) when negative; errorText tells either.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class LinePort {
public:
    struct LineSettings {
        int baud = 0;
        char parity = 'N'; // N, O, E, M or S
        int dataBits = 8;  // 5..8
        int stopBits = 1;  // 1 or 2
    };

    // A serial device for a path, a network connection for "tcp://..." (also when the rest of
    // the address is not valid: its open then fails with EINVAL).
    static std::unique_ptr<LinePort> ForAddress(const std::string &address);
    static bool IsNetworkAddress(const QString &address);
    // The system's or the name lookup's text for an error number (see above).
    static std::string errorText(int error);

    virtual ~LinePort() = default;

    virtual bool open(const std::string &address) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int fd() const = 0;

    // How long write() waits for a line that accepts no more bytes (1 s until set); false
    // (EBADF) when the line is not open, (EINVAL) for a negative time.
    bool setWriteTimeout(int milliseconds);
    // Reads the line's current settings (GetCommState).
    virtual bool readLineState() = 0;
    // Applies settings over the state read (SetCommState).
    virtual bool applyLineSettings(const LineSettings &settings) = 0;
    // True when the line's rate is not ours to set: the rate applied is only what the user said
    // it is (a device server's line is set on the server).
    virtual bool rateIsGiven() const = 0;

    // Discards whatever is received and not yet handed over (and, on a device, not yet sent).
    virtual bool purge() = 0;
    // Bytes received and not yet handed over; -1 on error.
    virtual int inputQueue() const = 0;
    // Up to count bytes held; 0 when none are held; -1 on error.
    virtual int read(uint8_t *dst, int count) = 0;
    // Writes all count bytes, waiting while the line is busy. Returns count, or -1 on error and
    // when the line took nothing for the write timeout (ETIMEDOUT).
    virtual int write(const uint8_t *data, int count) = 0;

protected:
    // The write of both kinds of line, on the non-blocking fd() within the write timeout: with
    // send() (no SIGPIPE) on a socket.
    int writeAll(const uint8_t *data, int count, bool socket) const;

private:
    int writeTimeoutMs_ = 1000;
};
