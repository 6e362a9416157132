// How long the tool waits for the loader's answer to a frame before it gives the step up.
//
// Each wait is the line time of the frame and of its answer at the current rate (10 bits a byte),
// plus what the loader needs to do the work, plus a margin for the way there and back (a USB
// adapter's latency timer, a busy computer, the 5 ms chunk gap):
//   answer margin      1000 ms  for every step
//   EraseMem (FLASH)   4000 ms  32 pages of 1024 bytes, tens of ms each on such flash memory
//   ErasePage           500 ms  one page
//   image packet        200 ms  programming 128 bytes
//   EndUpgrade         2000 ms  the loader may check and restart before it answers
//   VerifyCrystal      2000 ms  the loader measures its oscillator against the line
//   handshake         20000 ms  the user may still be switching the device on or resetting it
// Answers: Ack and BaudReply 6 bytes, the test stream 256, a ReadReply n + 7.
#pragma once

#include <QByteArray>

namespace loader {

constexpr int kAnswerMarginMs = 1000;
constexpr int kHandshakeTimeoutMs = 20000;

// The line time of that many bytes at that rate, in whole milliseconds rounded up.
int LineTimeMs(int bytes, int baudRate);
// The wait for the answer to this command frame (or image packet) at this rate.
int AnswerTimeoutMs(const QByteArray &frame, int baudRate);

} // namespace loader
