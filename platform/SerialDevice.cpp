/*
 * Implements SerialDevice over the Linux termios2 ioctls. open takes the device with flock and
 * TIOCEXCL. readLineState stores the current termios2 in State, and applyLineSettings builds on
 * that stored copy, so readLineState should run first. parseSettings and applyLineSettings share
 * isValid, so text and structured settings meet the same limits. Reasons that do not come from a
 * system call are put in errno by failWith.
 */
#include "SerialDevice.h"

// The kernel's termios2 (with BOTHER for any baud rate) instead of <termios.h>, whose struct
// termios clashes with it.
#include <asm/termbits.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct SerialDevice::State {
    // Zero-initialized until readLineState fills it; replaced only by a successful read or apply.
    termios2 tio{};
};

namespace {

struct ParityBits {
    char letter;
    tcflag_t cflag;
};

// Looked up after parseSettings upper-cases the letter. M and S add CMSPAR, which fixes the parity
// bit at one (mark) or zero (space).
const ParityBits kParities[] = {
    {'N', 0},
    {'O', PARENB | PARODD},
    {'E', PARENB},
    {'M', PARENB | PARODD | CMSPAR},
    {'S', PARENB | CMSPAR},
};

// Indexed by dataBits - 5, which isValid keeps within 0..3: 7 data bits gives kDataBits[2], which
// is CS7.
const tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8}; // for 5..8 data bits

const ParityBits *parityOf(char letter)
{
    for (const ParityBits &p : kParities)
        if (p.letter == letter)
            return &p;
    return nullptr;
}

// Baud need only be positive; whether the driver takes that rate shows only when TCSETS2 runs.
bool isValid(const SerialDevice::LineSettings &s)
{
    return s.baud > 0 && parityOf(s.parity) && s.dataBits >= 5 && s.dataBits <= 8
        && (s.stopBits == 1 || s.stopBits == 2);
}

// Sets errno so callers read the reason as they would after a failed system call; always false, so
// it can be returned directly.
bool failWith(int error)
{
    errno = error;
    return false;
}

// Raw bytes both ways: no line editing, echo, signals, translation or software flow control.
void makeRaw(termios2 &tio)
{
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // With VMIN 1 and VTIME 0, a blocking read would wait for one byte; on this O_NONBLOCK
    // descriptor, read returns at once.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

void setFrame(termios2 &tio, const SerialDevice::LineSettings &s)
{
    // CBAUD << IBSHIFT clears the separate input-rate field. Both rate fields are then set to
    // BOTHER, so c_ispeed and c_ospeed are taken as plain numbers, such as 250000. Clearing
    // CRTSCTS turns hardware flow control off.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= kDataBits[s.dataBits - 5] | parityOf(s.parity)->cflag | (s.stopBits == 2 ? CSTOPB : 0);
    tio.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(s.baud);
    tio.c_ospeed = speed_t(s.baud);
}

} // namespace

bool SerialDevice::parseSettings(const std::string &text, LineSettings &settings)
{
    LineSettings s;
    char parity = 0;
    int end = 0;
    // %n records how far the scan got, and the length check rejects trailing text. "baud=9600
    // parity=n data=8 stop=1 x" scans four fields, but end is 32 while the text is 34 long. %n is
    // not counted in the returned 4.
    if (std::sscanf(text.c_str(), "baud=%d parity=%c data=%d stop=%d%n", &s.baud, &parity, &s.dataBits,
                    &s.stopBits, &end)
            != 4
        || size_t(end) != text.size())
        return failWith(EINVAL);
    // A lower-case letter is accepted: 'n' becomes 'N'. settings stays untouched on every failure
    // path.
    s.parity = char(std::toupper(static_cast<unsigned char>(parity)));
    if (!isValid(s))
        return failWith(EINVAL);
    settings = s;
    return true;
}

SerialDevice::SerialDevice() : state_(std::make_unique<State>()) {}

SerialDevice::~SerialDevice()
{
    close();
}

bool SerialDevice::open(const std::string &path)
{
    // Any device already open is released first, so a failed open leaves the object closed.
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock keeps out every other open that asks for it, root's too; TIOCEXCL keeps out any
    // further open of the terminal by a program without CAP_SYS_ADMIN, whether it asks or not.
    int error = 0;
    // LOCK_NB makes a held lock fail at once. EWOULDBLOCK is reported as EBUSY, the same code a
    // device held with TIOCEXCL gives, so PortOpenFailure can name the holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return failWith(error);
    }
    fd_ = fd;
    return true;
}

// Also false when the driver does not answer TIOCGSERIAL.
bool SerialDevice::isEmptyUartNode() const
{
    serial_struct info{};
    return ioctl(fd_, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
}

void SerialDevice::close()
{
    if (fd_ < 0)
        return;
    // The flock goes away with the descriptor itself.
    ioctl(fd_, TIOCNXCL); // the terminal may stay open elsewhere; do not leave it exclusive
    ::close(fd_);
    fd_ = -1;
}

bool SerialDevice::readLineState()
{
    return ioctl(fd_, TCGETS2, &state_->tio) == 0;
}

bool SerialDevice::applyLineSettings(const LineSettings &settings)
{
    if (!isValid(settings))
        return failWith(EINVAL);
    termios2 tio = state_->tio;
    makeRaw(tio);
    setFrame(tio, settings);
    if (ioctl(fd_, TCSETS2, &tio) != 0)
        return false;
    // The stored state changes only after the driver accepted the new one, so a failed apply
    // leaves the previous state to build on.
    state_->tio = tio;
    return true;
}

bool SerialDevice::purge()
{
    return ioctl(fd_, TCFLSH, TCIOFLUSH) == 0;
}

int SerialDevice::inputQueue() const
{
    int count = 0;
    return ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
}

int SerialDevice::read(uint8_t *dst, int count)
{
    // A read cut short by a signal is retried. EAGAIN on the non-blocking descriptor means nothing
    // waits and is reported as 0, so 0 here never means end of file.
    for (;;) {
        const ssize_t n = ::read(fd_, dst, size_t(count));
        if (n >= 0)
            return int(n);
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int SerialDevice::write(const uint8_t *data, int count)
{
    return writeAll(data, count, false);
}
