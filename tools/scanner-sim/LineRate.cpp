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

namespace {

// A standard rate's own code, as a serial driver reports it; BOTHER (the rate in c_ospeed) for
// any other. Programs that read the settings with tcgetattr (ser2net among them) know only the
// standard codes.
tcflag_t RateCode(int rate)
{
    static const struct {
        int rate;
        tcflag_t code;
    } kCodes[] = {{1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
                  {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
                  {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
                  {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
                  {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
                  {4000000, B4000000}};
    for (const auto &known : kCodes)
        if (known.rate == rate)
            return known.code;
    return BOTHER;
}

} // namespace

bool setTerminalRate(int master, int rate)
{
    termios2 tio{};
    if (ioctl(master, TCGETS2, &tio) != 0)
        return false;
    const tcflag_t code = RateCode(rate);
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code | (code << IBSHIFT);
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
