// When bytes pass a serial line: each byte takes 10 bit times (start bit, 8 data bits, stop
// bit) at the line's rate, and starts no earlier than the byte before it has ended. The
// simulator uses one pacer for each direction: bytes the tool wrote count as received only when
// their line time is over, and answers go out no faster than the rate allows. Times are
// monotonic nanoseconds.
#pragma once

#include <cstdint>

namespace loadersim {

class LinePacer {
public:
    explicit LinePacer(int64_t baud);

    // The rate for the bytes that follow.
    void SetBaud(int64_t baud);
    int64_t ByteNs() const { return byteNs_; }
    // The end of a byte that can start at `ready`: it follows the byte before.
    int64_t Next(int64_t ready);

private:
    int64_t byteNs_;
    int64_t lastEnd_ = 0;
};

// The rate a baud index of the protocol names (1200 .. 115200); 0 for "auto" and unknown ones.
int64_t BaudOfIndex(int index);
// The index of a rate, or -1.
int IndexOfBaud(int64_t baud);

} // namespace loadersim
