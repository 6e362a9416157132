/*
 * Writes the bytes to the pair's master side on a thread of its own, in pieces of bytesPerSecond /
 * 100 bytes due every 10 ms from the start, or in 4096-byte pieces with no pause when the rate is
 * 0; the destructor joins the thread.
 */
#include "PtyWriter.h"

#include <chrono>

PtyWriter::PtyWriter(PtyPair &pty, const QByteArray &bytes, int bytesPerSecond)
    : thread_([&pty, bytes, bytesPerSecond] {
          using namespace std::chrono_literals;
          const int piece = bytesPerSecond ? bytesPerSecond / 100 : 4096;
          const auto start = std::chrono::steady_clock::now();
          for (int done = 0, step = 0; done < bytes.size(); done += piece, ++step) {
              if (bytesPerSecond)
                  std::this_thread::sleep_until(start + step * 10ms);
              pty.write(bytes.mid(done, piece));
          }
      })
{
}

PtyWriter::~PtyWriter()
{
    thread_.join();
}
