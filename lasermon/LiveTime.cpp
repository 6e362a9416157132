#include "LiveTime.h"

#include <algorithm>
#include <cmath>

using segmenttime::kBitsPerByte;
using segmenttime::kBytesPerPacket;

void LiveTime::Connect(int baud)
{
    msPerByte_ = baud > 0 ? 1000.0 * kBitsPerByte / baud : 0;
    tick_.clear();
    lineEnd_.reset();
    interrupted_ = true;
}

void LiveTime::Received(int bytes, int64_t firstNode, int count)
{
    tick_.push_back({bytes, firstNode, count});
}

void LiveTime::NotDecoded(int bytes)
{
    tick_.push_back({bytes, 0, -1});
}

void LiveTime::Clear()
{
    origin_.reset();
    interrupted_ = true;
}

void LiveTime::EndTick(uint32_t tick)
{
    clockMs_ += lastTick_ ? double(uint32_t(tick - *lastTick_)) : 0;
    lastTick_ = tick;
    if (tick_.empty())
        return;
    int total = 0;
    for (const Chunk &chunk : tick_)
        total += chunk.bytes;
    double at = clockMs_ - total * msPerByte_;
    if (lineEnd_) {
        if (at - *lineEnd_ > kLateMs)
            interrupted_ = true;
        at = std::max(at, *lineEnd_);
    }
    const double msPerNode = kBytesPerPacket * msPerByte_;
    for (const Chunk &chunk : tick_) {
        if (chunk.count < 0) {
            interrupted_ = true;
        } else if (chunk.count > 0) {
            if (!origin_)
                origin_ = at;
            const std::optional<double> counted = times_.TimeOf(chunk.firstNode);
            if (interrupted_ || !counted || std::abs(*counted - at) > kLateMs)
                times_.Set(chunk.firstNode, at, msPerNode, interrupted_ && counted.has_value());
            interrupted_ = false;
        }
        at += chunk.bytes * msPerByte_;
    }
    lineEnd_ = at;
    tick_.clear();
}

std::optional<double> LiveTime::SecondsAt(int64_t node) const
{
    const std::optional<double> ms = times_.TimeOf(node);
    if (!ms || !origin_)
        return std::nullopt;
    return (*ms - *origin_) / 1000.0;
}
