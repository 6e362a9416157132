// The wait for each answer: the line time of the frame and its answer at the rate, the loader's
// work for that command, and the margin.
#include "AnswerTimeout.h"
#include "LoaderFrames.h"

#include <gtest/gtest.h>

TEST(McuAnswerTimeout, FollowsTheLineRateAndTheStep)
{
    using namespace loader;
    // One FLASH program frame of 128 zero bytes, used by both packet cases.
    const QByteArray packet = ProgramMemFrame(Area::Flash, 0, QByteArray(128, '\0'));
    struct Case {
        const char *name;
        QByteArray frame;
        int baud;
        int expectedMs;
    };
    // The expected line times agree with ten bits per byte, rounded up to whole milliseconds: 260
    // bytes at 1200 is 2600 bits, 2166.7 ms, so 2167; 11 bytes at 9600 gives 11.5, so 12. Erases,
    // programming and the crystal and end checks add their work on top.
    const Case cases[] = {
        {"SetBaud at 9600: 11 bytes", SetBaudFrame(8), 9600, 12 + kAnswerMarginMs},
        {"TestBaud at 1200: 260 bytes", TestBaudFrame(), 1200, 2167 + kAnswerMarginMs},
        {"TestBaud at 115200", TestBaudFrame(), 115200, 23 + kAnswerMarginMs},
        {"FLASH packet at 115200: 142 bytes and programming", packet, 115200, 13 + 200 + kAnswerMarginMs},
        {"FLASH packet at 1200", packet, 1200, 1184 + 200 + kAnswerMarginMs},
        {"erase of the whole FLASH", EraseMemFrame(EraseTarget::Flash), 115200, 1 + 4000 + kAnswerMarginMs},
        {"erase of one page", ErasePageFrame(3), 115200, 2 + 500 + kAnswerMarginMs},
        {"read of 128 bytes at 9600: 8 + 135 bytes", ReadMemFrame(Area::Flash, 0, 128), 9600, 149 + kAnswerMarginMs},
        {"crystal check", VerifyCrystalFrame(), 115200, 1 + 2000 + kAnswerMarginMs},
        {"sizes share the crystal check's code, not its work", SetSizesFrame(2, 3), 115200, 1 + kAnswerMarginMs},
        {"end of upgrade", EndUpgradeFrame(), 115200, 1 + 2000 + kAnswerMarginMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerTimeoutMs(c.frame, c.baud), c.expectedMs);
    }
    // The handshake must outlast the longest answer wait shown here, a whole-FLASH erase at 1200
    // baud.
    EXPECT_GT(kHandshakeTimeoutMs, AnswerTimeoutMs(EraseMemFrame(EraseTarget::Flash), 1200));
}
