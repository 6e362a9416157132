// The line rates a user may choose for the scanner's port, typed or picked.
#pragma once

#include <algorithm>
#include <iterator>

namespace linerates {

inline constexpr int kAccepted[18] = {1200,  2400,  4800,   9600,   14400,  19200,  38400,  43000,  56000,
                                      57600, 76800, 115200, 128000, 230400, 256000, 460800, 921600, 1382400};

inline bool IsAccepted(int rate)
{
    return std::find(std::begin(kAccepted), std::end(kAccepted), rate) != std::end(kAccepted);
}

} // namespace linerates
