#include "LineRate.h"

// The kernel's termios2 carries any rate (BOTHER); <termios.h> cannot be included beside it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace scannersim {

int terminalRate(int master)
{
    termios2 tio{};
    if (ioctl(master, TCGETS2, &tio) != 0)
        return 0;
    return int(tio.c_ospeed);
}

bool setTerminalRate(int master, int rate)
{
    termios2 tio{};
    if (ioctl(master, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(rate);
    tio.c_ospeed = speed_t(rate);
    return ioctl(master, TCSETS2, &tio) == 0;
}

std::string garbled(std::string_view bytes)
{
    std::string out(bytes);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char(0x80 | ((unsigned(uint8_t(out[i])) * 37u + 11u + unsigned(i)) & 0x7F));
    return out;
}

} // namespace scannersim
