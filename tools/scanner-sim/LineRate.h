// What a real serial line does when its two ends are set to different rates: the receiver
// samples the bits at the wrong times and gets garbage. The simulator reads the rate the
// program under test set on the pseudo terminal (the master side sees the terminal's
// settings) and garbles the bytes going either way while that rate is not its own.
#pragma once

#include <string>
#include <string_view>

namespace scannersim {

// The rate set on the terminal of master (a pseudo terminal's master side), or 0 when it
// cannot be read.
int terminalRate(int master);
// Sets the terminal's rate, as an open at that rate would; false when it cannot.
bool setTerminalRate(int master, int rate);

// The bytes a receiver at another rate than the sender's gets for bytes: one byte for each,
// every one with its top bit set (a stop bit sampled in the middle of a data bit), so no line
// end and no printable character survives.
std::string garbled(std::string_view bytes);

} // namespace scannersim
