// The tool's side of the loader link: the flags that decide whether a received chunk goes to the
// response handler before it is displayed, and what a chunk that is not a valid frame means when
// the user drives the loader by hand. The sync byte cycle is the port's upgrade run's.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

struct LoaderLink {
    bool FrameSent = false;   // a command waits for its answer
    bool Handshaking = false; // sync bytes are being sent
    bool Writing = false;     // image packets are being sent

    // A received chunk goes to the response handler (before it is displayed).
    bool RoutesToResponse() const { return FrameSent || Handshaking || Writing; }
};

// What a chunk that is not a valid frame is, checked in this order.
enum class NonFrame {
    Confirm,     // the loader's confirmation of the handshake
    NotResponse, // does not start with FF
    BadCheck,    // starts with FF but its check code is wrong
};

NonFrame ClassifyNonFrame(const QByteArray &chunk);
// The log line of each kind.
QString NonFrameLogText(NonFrame kind);
