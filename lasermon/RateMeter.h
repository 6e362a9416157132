// The live loop's rate meter: the bytes read and nodes decoded since its period began, the node
// and byte rates measured from them, and whether data flow at all. The loop counts what each
// tick read and ends the tick on the millisecond tick clock; a connect, a resume and the way back
// from the settings page restart it, so no period that began while nothing was decoded gives a
// rate. The first rate of a flow is measured over kFirstRateMs, every later one over kRateMs; a
// flow that brought nothing for kNoDataMs has stopped (its rates are 0, and true). No widgets.
#pragma once

#include <cstdint>

class RateMeter {
public:
    static constexpr uint32_t kNoDataMs = 1000;
    static constexpr uint32_t kFirstRateMs = 450;
    static constexpr uint32_t kRateMs = 1000;

    // What the rates say now: a measured rate, nothing known (a flow not measured yet, or no
    // port), or no data (the flow stopped: the rates are 0).
    enum class Reading { Measured, NotKnown, NoData };
    // What a tick changed.
    enum class Change { None, Stopped, Measured };

    // Measures from now on; data are expected (a port that stays silent stops after kNoDataMs).
    void Restart(uint32_t now);
    // The port is gone: nothing flows and no rate is known, until the next Restart.
    void Close();
    // Bytes read and nodes decoded in the tick now running, as they are read and decoded.
    void Count(int bytes, int nodes)
    {
        bytes_ += bytes;
        nodes_ += nodes;
    }
    // The tick at now ends; received: bytes came in it. A flow that starts after a silence is
    // measured from the tick before (the last one that looked and found nothing).
    Change EndTick(uint32_t now, bool received);

    Reading reading() const;
    bool known() const { return state_ == State::Measured; }
    // Nodes and bytes a millisecond (thousands a second); 0 while not measured.
    float nodesPerMs() const { return nodeRate_; }
    float bytesPerMs() const { return byteRate_; }

private:
    enum class State { Closed, Silent, Unmeasured, Measured };
    bool flowing() const { return state_ == State::Unmeasured || state_ == State::Measured; }
    void ForgetRates();

    State state_ = State::Closed;
    uint32_t periodStart_ = 0; // start of the period now measured
    uint32_t lastTick_ = 0;    // the previous tick
    uint32_t lastData_ = 0;    // the last tick that read data
    int64_t nodes_ = 0;
    int64_t bytes_ = 0;
    float nodeRate_ = 0;
    float byteRate_ = 0;
};
