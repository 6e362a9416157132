/*
 * Sets answer timeouts from each frame's content: expectedOf reads the Len byte and the command
 * code to choose the answer's size and the loader's work time, and AnswerTimeoutMs adds the line
 * time of frame and answer at the rate to that work time and the margin.
 */
#include "AnswerTimeout.h"

#include "LoaderFrames.h"

namespace loader {

namespace {

constexpr int kBitsPerByte = 10; // start, 8 data bits, stop
constexpr int kAnswerBytes = 6;  // Ack, BaudReply
constexpr int kTestStreamBytes = 256;
constexpr int kReadReplyOverhead = 7;
constexpr int kEraseFlashWorkMs = 4000;
constexpr int kErasePageWorkMs = 500;
constexpr int kProgramWorkMs = 200;
constexpr int kEndWorkMs = 2000;
constexpr int kCrystalWorkMs = 2000;

struct Expected {
    int answerBytes;
    int workMs;
};

// What the loader answers to the frame and how long its work takes.
Expected expectedOf(const QByteArray &frame)
{
    const int len = frame.size() > 1 ? uint8_t(frame[1]) : 0;
    const uint8_t command = frame.size() > 2 ? uint8_t(frame[2]) : 0;
    switch (command) {
    case code::TestBaud: return {kTestStreamBytes, 0};
    case code::EraseMem: return {kAnswerBytes, kEraseFlashWorkMs};
    case code::ErasePage: return {kAnswerBytes, kErasePageWorkMs};
    case code::WriteMem:
    case code::ProgramMem: return {kAnswerBytes, kProgramWorkMs};
    case code::EndUpgrade: return {kAnswerBytes, kEndWorkMs};
    // A ReadMem frame's seventh byte gives the count of bytes asked for; the reply holds that many
    // plus 7, and a shorter frame counts 0.
    case code::ReadMem: return {(frame.size() > 6 ? uint8_t(frame[6]) : 0) + kReadReplyOverhead, 0};
    // Only a frame whose Len is 1 gets the crystal measurement's work time; any other frame with
    // this code waits without it.
    case code::VerifyCrystal: return {kAnswerBytes, len == 1 ? kCrystalWorkMs : 0}; // SetSizes shares the code
    default: return {kAnswerBytes, 0};
    }
}

} // namespace

int LineTimeMs(int bytes, int baudRate)
{
    // A rate of zero or below gives no line time, leaving work time and margin.
    if (baudRate <= 0)
        return 0;
    const long long bits = static_cast<long long>(bytes) * kBitsPerByte * 1000;
    // Rounded up: 12 bytes at 9600 baud are 120000 / 9600 = 12.5, so 13 ms.
    return int((bits + baudRate - 1) / baudRate);
}

int AnswerTimeoutMs(const QByteArray &frame, int baudRate)
{
    const Expected expected = expectedOf(frame);
    return LineTimeMs(int(frame.size()) + expected.answerBytes, baudRate) + expected.workMs + kAnswerMarginMs;
}

} // namespace loader
