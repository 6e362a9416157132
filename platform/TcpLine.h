// A serial line offered by a device server as a raw TCP port ("tcp://HOST:PORT": a serial
// device server in "TCP server" mode, ser2net in raw mode). The bytes on the connection are the
// line's bytes. The server sets the line's rate: the settings applied are only remembered.
//
// A connection is dead when the server closes it or the far end stops answering: keepalive
// probes start after a few idle seconds and give up after a few more, and sent bytes that stay
// unacknowledged that long end it too. Either way the socket then shows a hang-up to poll, as an
// unplugged device does. Opening resolves the name (a failure is a negative EAI_* error) and
// connects within a few seconds (ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ...).
#pragma once

#include "LinePort.h"

class TcpLine : public LinePort {
public:
    // The connection's limits: keepalive probes after kIdleSeconds without traffic, every
    // kProbeSeconds, kProbes of them unanswered end it; a connect gives up after kConnectMs.
    static constexpr int kIdleSeconds = 5;
    static constexpr int kProbeSeconds = 2;
    static constexpr int kProbes = 3;
    static constexpr int kConnectMs = 5000;

    TcpLine() = default;
    ~TcpLine() override;

    bool open(const std::string &address) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }
    bool readLineState() override;
    bool applyLineSettings(const LineSettings &settings) override;
    bool rateIsGiven() const override { return true; }
    bool purge() override;
    int inputQueue() const override;
    int read(uint8_t *dst, int count) override;
    int write(const uint8_t *data, int count) override;

private:
    int fd_ = -1;
    LineSettings settings_;
};
