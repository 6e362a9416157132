/*
 * Encodes test distance packets: the distance is split across 7-bit bytes and, unless given, the
 * check is computed from the bits set.
 */
#include "LaserPackets.h"

#include <bitset>

namespace {

int Ones(unsigned v)
{
    return static_cast<int>(std::bitset<8>(v).count());
}

} // namespace

// cm 300 gives b 2 and c 0xAC; their 1 + 4 set bits make check 5, so the first byte is 0x50.
Bytes Packet3(int laser, int cm, int check)
{
    const uint8_t b = static_cast<uint8_t>((cm >> 7) & 0x7F);
    const uint8_t c = static_cast<uint8_t>(0x80 | (cm & 0x7F));
    if (check < 0)
        check = (Ones(b) + Ones(c)) & 7;
    return {static_cast<uint8_t>((check << 4) | (laser << 1) | ((cm >> 14) & 1)), b, c};
}

Bytes Packet2(int cm, int check)
{
    const uint8_t low = static_cast<uint8_t>((cm >> 7) & 0x1F);
    const uint8_t b = static_cast<uint8_t>(0x80 | (cm & 0x7F));
    if (check < 0)
        check = (Ones(low) + Ones(b)) & 3;
    return {static_cast<uint8_t>((check << 5) | low), b};
}

// Distances wrap modulo 30000 to stay within the 3-byte range.
QByteArray PacketRun(int count, int first, int step)
{
    QByteArray bytes;
    bytes.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        const Bytes p = Packet3(0, (first + i * step) % 30000);
        bytes.append(reinterpret_cast<const char *>(p.data()), 3);
    }
    return bytes;
}
