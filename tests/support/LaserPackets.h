// Distance packets built from the wire format for tests, with their check value computed here
// (not by the code under test) unless one is given.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A 3-byte packet: laser 0..7, distance 0..32767 cm.
Bytes Packet3(int laser, int cm, int check = -1);
// A 2-byte packet: distance 0..4095 cm.
Bytes Packet2(int cm, int check = -1);
// count 3-byte packets of laser 0 with distances first, first + step, ... (wrapping at 30000).
QByteArray PacketRun(int count, int first = 100, int step = 1);
