// The tool's side of the loader link: the flags that decide whether a received chunk goes to the
// response handler before it is displayed, the sync byte cycle of the handshake, and what a chunk
// that is not a valid frame means when the user drives the loader by hand.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

struct LoaderLink {
    bool FrameSent = false;   // a command waits for its answer
    bool Handshaking = false; // sync bytes are being sent
    bool Writing = false;     // image packets are being sent
    uint8_t SyncByte = 0x00;  // next sync byte; a new handshake goes on from here

    // A received chunk goes to the response handler (before it is displayed).
    bool RoutesToResponse() const { return FrameSent || Handshaking || Writing; }
    // The sync byte to send now; the cycle moves on to the next one.
    uint8_t TakeSyncByte();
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
