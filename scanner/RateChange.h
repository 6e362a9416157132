// The change of the scanner's line rate, decided by reading back. The rate command ("#BR") has
// no answer of its own and the scanner takes a new rate at once, so a run sends the command,
// lets it leave, opens the port at the new rate and asks for the scanner's settings: a "#RSBA,"
// report of the new rate there means the scanner took it. When none comes within the wait, the
// run goes back to the old rate and asks again: a report of the old rate there means the
// scanner kept its rate. When neither comes, the scanner's rate is not known, and the run says
// which rates it tried. Only a report that arrived at the rate it names is believed.
//
// A line whose rate is set elsewhere (a network port: the device server runs the serial line at
// the rate it was set to) cannot follow the scanner, and nothing can be read back until the
// server's rate is changed too: there the run sends the command and ends at once
// (LeftToServer), without reopening or asking.
//
// The run holds no port and no timer: its owner does what the line interface asks (send a
// line, open the port at a rate, start a wait) and tells the run about each report line and
// the end of each wait. A port that does not open again ends the run (PortLost).
#pragma once

#include "SettingReport.h"

#include <QByteArray>
#include <vector>

class RateChangeLine {
public:
    virtual ~RateChangeLine() = default;
    virtual void send(const QByteArray &line) = 0;
    // Closes the port and opens it at rate; false when it did not open (told by the owner).
    virtual bool reopenAt(int rate) = 0;
    // timedOut() is to be called after ms, in place of any wait started before.
    virtual void wait(int ms) = 0;
    // True when the line's rate is not the owner's to set (see above).
    virtual bool rateIsGiven() const = 0;
};

class RateChange {
public:
    enum class Verdict { Running, Taken, Kept, Unknown, PortLost, LeftToServer };

    static constexpr int kLeaveMs = 300;         // the command leaves before the port closes
    static constexpr int kAnswerWaitMs = 3000;   // a scanner answers "#RS" well within this

    RateChange(RateChangeLine &line, int oldRate, int newRate, int answerWaitMs = kAnswerWaitMs);

    void start();
    void report(const SettingReport &report);
    void timedOut();

    Verdict verdict() const { return verdict_; }
    bool running() const { return verdict_ == Verdict::Running; }
    int oldRate() const { return oldRate_; }
    int newRate() const { return newRate_; }
    // The rates asked at, in order.
    const std::vector<int> &ratesTried() const { return tried_; }

    // What is asked at each rate: an empty line first ends whatever the scanner gathered from
    // bytes it could not read at the other rate, then "#RS".
    static QByteArray askLine();

private:
    enum class Stage { Idle, Leaving, AskNew, AskOld, Done };
    void ask(int rate, Stage stage);

    RateChangeLine &line_;
    const int oldRate_;
    const int newRate_;
    const int answerWaitMs_;
    Stage stage_ = Stage::Idle;
    Verdict verdict_ = Verdict::Running;
    std::vector<int> tried_;
};
