// How the tool reads a received chunk while the user drives the loader by hand (one-key mode
// off): a pending baud test, the success frame, chunks that are no frame (the confirmation among
// them), and the responses End, Id, Baud, Ack and Read. Each chunk gives at most one log line,
// and what the window has to do about it.
#pragma once

#include "ImageTransfer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The single-shot expectations of manual commands.
struct ManualFlags {
    bool BaudTesting = false; // the next chunk is the first piece of the baud test stream
    bool ReadVerify = false;  // the next ReadReply is compared with the image
    uint16_t ReadStart = 0;   // the address that read started at
};

struct ManualReply {
    enum class Action {
        None,
        StopHandshake, // the loader confirmed the handshake
        FollowBaud,    // the loader now runs at the rate of baudIndex; the port follows
        PacketAcked,   // PacketIndex has moved on; the next packet goes out if a transfer runs
    };
    QString log; // empty: no line
    Action action = Action::None;
    int baudIndex = 0;
};

// Reads one chunk; clears the flags it uses up and counts acknowledged packets in the transfer.
ManualReply ManualResponse(const QByteArray &chunk, ManualFlags &flags, ImageTransfer &transfer);

// The comparison of data read back from start on with the image: the first difference, or a
// match, saying so when positions lie beyond the end of the image (they are not compared).
QString CompareReadBack(const QByteArray &data, const QByteArray &image, int start);
