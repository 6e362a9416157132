// The simulators' pseudo terminal: what it tells of the bytes its reader has not taken yet.
// A simulator hangs up only once its reader took everything, and the hang-up throws away what
// the terminal still holds; bytes on their way to the read queue must therefore be counted too.
#include "SimTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(SimTerminal, HeldCountsBytesTheMomentTheyAreWritten)
{
    SimTerminal terminal;
    ASSERT_TRUE(terminal.open());
    const int reader = ::open(terminal.path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const char bytes[200] = {};
    char taken[4096];
    // Many rounds: a write's bytes reach the read queue through the terminal's buffers, later
    // than the write returns, most of the time.
    for (int round = 0; round < 500; ++round) {
        ASSERT_EQ(::write(terminal.master(), bytes, sizeof bytes), ssize_t(sizeof bytes));
        ASSERT_EQ(terminal.held(), int(sizeof bytes)) << "round " << round;
        ASSERT_EQ(::read(reader, taken, sizeof taken), ssize_t(sizeof bytes));
        ASSERT_EQ(terminal.held(), 0);
    }
    ::close(reader);
}
