/*
 * Keeps the rate meter's state: Restart and Close set it outright, and EndTick moves it between
 * silent, unmeasured and measured as ticks report data or none, turning one period's counts into
 * per-millisecond rates once the period is long enough.
 */
#include "RateMeter.h"

void RateMeter::ForgetRates()
{
    nodes_ = 0;
    bytes_ = 0;
    nodeRate_ = 0;
    byteRate_ = 0;
}

void RateMeter::Restart(uint32_t now)
{
    ForgetRates();
    periodStart_ = now;
    lastTick_ = now;
    lastData_ = now; // a port that stays silent for a second is told as such
    state_ = State::Unmeasured;
}

void RateMeter::Close()
{
    ForgetRates();
    state_ = State::Closed;
}

RateMeter::Change RateMeter::EndTick(uint32_t now, bool received)
{
    Change change = Change::None;
    if (received) {
        if (!flowing()) {
            state_ = State::Unmeasured;
            // Data seen in this tick may have arrived at any time since the previous tick, so the
            // new period starts there rather than at now.
            periodStart_ = lastTick_;
        }
        lastData_ = now;
    } else if (flowing() && now - lastData_ >= kNoDataMs) {
        state_ = State::Silent;
        change = Change::Stopped;
    }
    lastTick_ = now;
    const uint32_t elapsed = now - periodStart_;
    if (!flowing()) {
        ForgetRates();
    } else if (elapsed >= (state_ == State::Measured ? kRateMs : kFirstRateMs)) {
        nodeRate_ = float(nodes_) / float(elapsed);
        byteRate_ = float(bytes_) / float(elapsed);
        nodes_ = 0;
        bytes_ = 0;
        periodStart_ = now;
        state_ = State::Measured;
        change = Change::Measured;
    }
    return change;
}

RateMeter::Reading RateMeter::reading() const
{
    switch (state_) {
    case State::Measured: return Reading::Measured;
    case State::Silent: return Reading::NoData;
    default: return Reading::NotKnown;
    }
}
