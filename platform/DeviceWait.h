// Waiting on devices and events: a thread sleeps until one of a few handles (a serial device, a
// network connection, a ManualEvent) has bytes to read or has hung up, or until a time passes.
// A handle is an open descriptor (LinePort::fd(), ManualEvent::fd()).
#pragma once

#include <chrono>

namespace devicewait {

struct Watch {
    int handle = -1;      // -1: not watched this time
    bool forInput = true; // wakes for bytes to read; false: only for a hang-up
    // Set by Wait:
    bool readable = false; // bytes to read (on an event: it is set)
    bool hungUp = false;   // hung up, failed or not an open handle: an adapter pulled out, a
                           // connection closed or found dead
    bool woke() const { return readable || hungUp; }
};

constexpr std::chrono::nanoseconds kForever{-1};

// Waits until a watched handle wakes or timeout passes (kForever: no end). The number of
// handles that woke; 0 when the time passed; -1 (errno) when the wait was cut short (a signal).
// At most 8 handles.
int Wait(Watch *watches, int count, std::chrono::nanoseconds timeout = kForever);
// Whether handle has hung up now (readable with nothing to read, as a device pulled out is),
// without waiting.
bool HungUp(int handle);
// Waits until a network connection takes bytes again or fails (the next send tells which), at
// most timeoutMs; false when neither happened in that time.
bool WaitWritable(int handle, int timeoutMs);

} // namespace devicewait
