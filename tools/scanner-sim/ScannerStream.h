// The simulated scanner's data stream: 3-byte distance packets with their check bits, and a
// distance profile of a scanner looking down on a lane (background distance with noise, passing
// vehicles as dips, now and then no echo or a corrupted packet) with "#CART" event records when
// a vehicle enters (code F0) and leaves (code F1). Deterministic for a seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace scannersim {

constexpr int kLargestDistance = 32767; // 15 distance bits, in cm

using Packet = std::array<uint8_t, 3>;

// Check value of a 3-byte packet: the set bits of its second and third byte, end bit included,
// modulo 8.
int packetCheck(uint8_t second, uint8_t third);

// The packet for a distance 0..32767 cm from laser 0..7, with matching check bits.
Packet encodePacket(int distance, int laser);

// The same packet with a check value that does not match: offset 1..7 is added to it.
Packet corruptCheck(Packet packet, int offset);

// What a generator has produced so far.
struct StreamTotals {
    int64_t packets = 0;    // distance packets, corrupted ones included
    int64_t badPackets = 0; // packets sent with wrong check bits
    int64_t noEcho = 0;     // good packets that carry distance 0
    int64_t records = 0;    // "#CART" event records
    int64_t bytes = 0;
};

// Small portable random source (splitmix64), so a seed gives the same stream everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // A value in lo..hi, both included.
    int between(int lo, int hi);
    // True with a chance of one in n.
    bool oneIn(int n);

private:
    uint64_t state_;
};

class StreamGenerator {
public:
    // packetsPerSecond sets the time scale of the profile (how many packets a vehicle lasts)
    // and the times written into the event records.
    StreamGenerator(uint64_t seed, int packetsPerSecond);

    // Appends the next measurement to out: an event record first when a vehicle enters or has
    // just left, then one packet. Distances outside nearest..farthest are sent as 0 (no echo),
    // the way the scanner applies its distance window.
    void next(std::string &out, int nearest, int farthest);

    const StreamTotals &totals() const { return totals_; }

private:
    struct Vehicle {
        int number = 0;
        int length = 0; // packets
        int height = 0; // cm above the road
        int sent = 0;   // packets sent so far
        int lowest = kLargestDistance;
    };

    int vehicleDistance(Vehicle &v);
    void appendRecord(std::string &out, int code, int f1, int f3, int f4);
    void appendPacket(std::string &out, int distance);
    void startGap();
    void startVehicle(std::string &out);
    void finishVehicle(std::string &out);
    int packetsFor(int milliseconds) const;
    int64_t elapsedMs() const;

    Random random_;
    const int packetsPerSecond_;
    const int background_; // cm from the scanner to the road
    int gapLeft_ = 0;      // packets until the next vehicle enters
    bool passing_ = false; // a vehicle is under the scanner
    int vehicles_ = 0;
    Vehicle vehicle_;
    StreamTotals totals_;
};

} // namespace scannersim
