// The simulated scanner as one object without I/O: what it sends at a given time and what it
// does with the bytes it receives. It streams measurements, and when a command line arrives it
// stops the stream, sends the reply after half the reply pause and resumes streaming after the
// whole pause, so the reply stands apart from the binary data around it. Times are monotonic
// nanoseconds chosen by the caller.
#pragma once

#include "ScannerCommands.h"
#include "ScannerStream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace scannersim {

class ScannerModel {
public:
    // answers: false for a scanner that takes commands (a rate change too) but whose answers
    // never reach the line.
    ScannerModel(uint64_t seed, int packetsPerSecond, int64_t replyPauseNs, ScannerSettings initial, bool answers = true);

    // Bytes received from the line at time now.
    void receive(std::string_view bytes, int64_t now);

    // Appends what is due at time now to out: a reply whose time has come, then, unless the
    // stream is held, whole measurements until out holds at least wanted bytes.
    void produce(std::string &out, size_t wanted, int64_t now);

    // While the stream is held at time now: when produce() next has something to give (the
    // reply, or the stream going on). -1 when the stream is not held.
    int64_t holdEnds(int64_t now) const;

    const ScannerSettings &settings() const { return commands_.settings(); }
    const StreamTotals &streamTotals() const { return stream_.totals(); }
    int64_t replyBytes() const { return replyBytes_; }

private:
    StreamGenerator stream_;
    CommandInterpreter commands_;
    const int64_t replyPauseNs_;
    const bool answers_;
    std::string reply_;       // waiting to be sent
    int64_t replyAt_ = 0;     // when reply_ goes out
    int64_t resumeAt_ = 0;    // when the stream goes on
    int64_t replyBytes_ = 0;  // reply bytes handed out so far
};

} // namespace scannersim
