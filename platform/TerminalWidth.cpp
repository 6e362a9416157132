// A terminal's width over isatty and TIOCGWINSZ.
#include "TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace terminalwidth {

std::optional<int> Of(std::FILE *stream)
{
    const int fd = fileno(stream);
    winsize terminal = {};
    if (fd < 0 || ::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &terminal) != 0)
        return std::nullopt;
    return int(terminal.ws_col);
}

} // namespace terminalwidth
