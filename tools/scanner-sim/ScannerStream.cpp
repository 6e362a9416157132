/*
 * Generates a lane profile from one seeded Random source. Each call to next either spends a gap
 * packet at the background distance or takes the next point of the current vehicle's roof line,
 * then adds noise, applies echo loss and the distance window, and encodes a 3-byte packet. A
 * vehicle's entry and exit are written as #CART text records between packets, and the totals count
 * all output. Random draws come in a fixed order, so the same seed, packet rate and window calls
 * give the same bytes.
 */
#include "ScannerStream.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

namespace scannersim {

namespace {

constexpr uint8_t kEndBit = 0x80;

// Profile of the simulated lane, in cm and milliseconds.
constexpr int kBackgroundMin = 780, kBackgroundMax = 820;
constexpr int kNoise = 3;
constexpr int kGapMinMs = 1500, kGapMaxMs = 5000;
constexpr int kVehicleMinMs = 1000, kVehicleMaxMs = 2000;
constexpr int kHeightMin = 120, kHeightMax = 380;
constexpr int kEdgePercent = 12; // share of a vehicle's length spent rising or falling
constexpr int kNoEchoOneIn = 500;
constexpr int kBadCheckOneIn = 1000;

constexpr int kEnterCode = 0xF0;
constexpr int kLeaveCode = 0xF1;

} // namespace

int packetCheck(uint8_t second, uint8_t third)
{
    return static_cast<int>((std::bitset<8>(second).count() + std::bitset<8>(third).count()) & 0x07);
}

Packet encodePacket(int distance, int laser)
{
    const int d = std::clamp(distance, 0, kLargestDistance);
    const auto second = static_cast<uint8_t>((d >> 7) & 0x7F);
    const auto third = static_cast<uint8_t>(kEndBit | (d & 0x7F));
    // For 800 cm from laser 0: second = 800 >> 7 = 0x06, third = 0x80 | 32 = 0xA0, check = (2 + 2)
    // & 7 = 4, so the packet is {0x40, 0x06, 0xA0}.
    const auto first = static_cast<uint8_t>((packetCheck(second, third) << 4) | ((laser & 0x07) << 1) | (d >> 14));
    return {first, second, third};
}

Packet corruptCheck(Packet packet, int offset)
{
    // Adding 1..7 modulo 8 always changes the 3-bit check; the low four bits, laser and top
    // distance bit, are kept.
    const int check = ((packet[0] >> 4) + offset) & 0x07;
    packet[0] = static_cast<uint8_t>((packet[0] & 0x0F) | (check << 4));
    return packet;
}

uint64_t Random::next()
{
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

int Random::between(int lo, int hi)
{
    // Both ends are included: between(-3, 3) has span 7 and returns -3 + next() % 7.
    const auto span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(next() % span);
}

bool Random::oneIn(int n)
{
    return next() % static_cast<uint64_t>(n) == 0;
}

StreamGenerator::StreamGenerator(uint64_t seed, int packetsPerSecond)
    : random_(seed), packetsPerSecond_(std::max(packetsPerSecond, 1)),
      background_(random_.between(kBackgroundMin, kBackgroundMax))
{
    startGap();
}

int StreamGenerator::packetsFor(int milliseconds) const
{
    // At 3840 packets/s, 1500 ms gives 5760 packets; spans that would round to 0 packets are
    // lifted to 1.
    return std::max(1, static_cast<int>(static_cast<int64_t>(milliseconds) * packetsPerSecond_ / 1000));
}

int64_t StreamGenerator::elapsedMs() const
{
    return totals_.packets * 1000 / packetsPerSecond_;
}

void StreamGenerator::startGap()
{
    gapLeft_ = packetsFor(random_.between(kGapMinMs, kGapMaxMs));
}

void StreamGenerator::startVehicle(std::string &out)
{
    vehicle_ = Vehicle{++vehicles_, packetsFor(random_.between(kVehicleMinMs, kVehicleMaxMs)),
                       random_.between(kHeightMin, kHeightMax), 0, kLargestDistance};
    passing_ = true;
    appendRecord(out, kEnterCode, vehicle_.number, background_, vehicle_.height);
}

void StreamGenerator::finishVehicle(std::string &out)
{
    // The duration comes from the vehicle's packet count at the packet rate, not from wall time.
    const int durationMs = static_cast<int>(static_cast<int64_t>(vehicle_.length) * 1000 / packetsPerSecond_);
    appendRecord(out, kLeaveCode, vehicle_.number, vehicle_.lowest, durationMs);
    passing_ = false;
    startGap();
}

// The roof line of a vehicle: it rises over the first edge share, stays level, falls over the
// last edge share.
int StreamGenerator::vehicleDistance(Vehicle &v)
{
    // With length 1000, edge is 120: the first packet dips height/120, packets 120 to 880 dip the
    // full height, and the last dips height/120 again. With length 5, edge is 1, so every packet
    // dips fully.
    const int edge = std::max(1, v.length * kEdgePercent / 100);
    const int fromStart = v.sent + 1;
    const int toEnd = v.length - v.sent;
    const int rise = std::min({edge, fromStart, toEnd});
    const int distance = background_ - v.height * rise / edge;
    ++v.sent;
    v.lowest = std::min(v.lowest, distance);
    return distance;
}

void StreamGenerator::next(std::string &out, int nearest, int farthest)
{
    // Order matters: a finished vehicle writes its leave record and starts a gap first, and since
    // a gap lasts at least one packet, no vehicle enters on the same call.
    if (passing_ && vehicle_.sent == vehicle_.length)
        finishVehicle(out);
    if (!passing_ && gapLeft_ == 0)
        startVehicle(out);
    int distance = background_;
    if (passing_)
        distance = vehicleDistance(vehicle_);
    else
        --gapLeft_;
    distance += random_.between(-kNoise, kNoise);
    // The echo-loss draw always happens before the window check, so the random sequence does not
    // depend on nearest and farthest.
    if (random_.oneIn(kNoEchoOneIn) || distance < nearest || distance > farthest)
        distance = 0;
    appendPacket(out, distance);
}

void StreamGenerator::appendPacket(std::string &out, int distance)
{
    Packet packet = encodePacket(distance, 0);
    const bool bad = random_.oneIn(kBadCheckOneIn);
    // A corrupted packet keeps its distance and counts as bad, not as no echo, even when that
    // distance is 0.
    if (bad)
        packet = corruptCheck(packet, random_.between(1, 7));
    out.append(reinterpret_cast<const char *>(packet.data()), packet.size());
    ++totals_.packets;
    totals_.badPackets += bad ? 1 : 0;
    totals_.noEcho += !bad && distance == 0 ? 1 : 0;
    totals_.bytes += static_cast<int64_t>(packet.size());
}

void StreamGenerator::appendRecord(std::string &out, int code, int f1, int f3, int f4)
{
    char record[64];
    // The time field comes from packets produced so far, written in hex, so record times follow
    // the stream's own clock.
    const int n = std::snprintf(record, sizeof record, "#CART%02X,%d,0x%X,%d,%d\r\n", code, f1,
                                static_cast<unsigned>(elapsedMs()), f3, f4);
    out.append(record, static_cast<size_t>(n));
    ++totals_.records;
    totals_.bytes += n;
}

} // namespace scannersim
