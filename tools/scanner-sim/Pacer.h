// Paces output at a byte rate, the way a serial line at a baud rate would (10 bit times per
// byte: start bit, 8 data bits, stop bit). A pseudo terminal takes bytes as fast as they are
// written, so the simulator asks the pacer how many bytes it may write by now. Time that passes
// while there is nothing to send, or while the reader does not take the bytes, is not made up
// later beyond a short burst. Times are monotonic nanoseconds chosen by the caller.
#pragma once

#include <cstdint>

namespace scannersim {

class Pacer {
public:
    // burstNs: how much line time may be saved up and sent at once.
    Pacer(int64_t bytesPerSecond, int64_t burstNs, int64_t start);

    static int64_t bytesPerSecondAt(int64_t baud) { return baud / 10; }

    // Bytes that may be written at time now.
    int64_t allowance(int64_t now);
    // Records bytes written.
    void sent(int64_t bytes);
    // Nanoseconds from now until at least one more byte may be written (0 if one may now).
    int64_t waitNs(int64_t now);
    // The line goes on at another rate.
    void setBytesPerSecond(int64_t bytesPerSecond);

private:
    int64_t bytesPerSecond_;
    const int64_t burstNs_;
    int64_t origin_;     // line time at which the first not yet counted byte may go
};

} // namespace scannersim
