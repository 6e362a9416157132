// Plays the scanner on a pseudo terminal's master side from a thread of its own, so the test
// thread can run the event loop the channel's notifications wait for (a pseudo terminal buffers
// only a few kilobytes). Paced at bytesPerSecond in 10 ms steps, or as fast as the terminal
// takes bytes. The destructor waits until every byte is written.
#pragma once

#include "PtyPair.h"

#include <QByteArray>
#include <thread>

class PtyWriter {
public:
    PtyWriter(PtyPair &pty, const QByteArray &bytes, int bytesPerSecond = 0);
    ~PtyWriter();

    PtyWriter(const PtyWriter &) = delete;
    PtyWriter &operator=(const PtyWriter &) = delete;

private:
    std::thread thread_;
};
