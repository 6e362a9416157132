// An open of a line that the calling thread does not wait for. A network port's name lookup and
// connect can take seconds (up to TcpLine::kConnectMs for a host that does not answer), longer
// than a window may stand still: the open runs on a thread of its own and the caller looks at
// finished() when it likes (from a timer). An opening given up before it finished is not waited
// for either: its thread ends by itself and closes what it opened.
#pragma once

#include "LinePort.h"

#include <memory>
#include <string>

class LineOpening {
public:
    // Starts opening the line at address (a device path or "tcp://HOST:PORT").
    explicit LineOpening(const std::string &address);
    ~LineOpening();

    LineOpening(const LineOpening &) = delete;
    LineOpening &operator=(const LineOpening &) = delete;

    bool finished() const;
    // Once finished: the open line (taken once), or null when the open failed or could not be
    // started; error() then holds the reason as LinePort's errors do.
    std::unique_ptr<LinePort> take();
    int error() const;

private:
    struct State;
    std::shared_ptr<State> state_; // shared with the thread, which may outlive this object
};
