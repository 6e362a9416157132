/*
 * Runs as a state machine driven by its owner. start sends the rate command and waits; each
 * timedOut moves Leaving to AskNew to AskOld to Done, reopening the port at a rate and asking
 * again. report ends the run early when a rate report matches the rate asked at in the current
 * stage. The verdict stays Running until the stage reaches Done.
 */
#include "RateChange.h"

#include "SetCommands.h"

RateChange::RateChange(RateChangeLine &line, int oldRate, int newRate, int answerWaitMs)
    : line_(line), oldRate_(oldRate), newRate_(newRate), answerWaitMs_(answerWaitMs)
{
}

QByteArray RateChange::askLine()
{
    return QByteArray("\r\n") + setcommands::readSettings();
}

void RateChange::start()
{
    // A run starts once; later calls do nothing.
    if (stage_ != Stage::Idle)
        return;
    stage_ = Stage::Leaving;
    line_.send(setcommands::baudRate(newRate_));
    if (line_.rateIsGiven()) {
        stage_ = Stage::Done;
        verdict_ = Verdict::LeftToServer;
        return;
    }
    // The wait gives the command time to leave before timedOut closes the port to reopen it.
    line_.wait(kLeaveMs);
}

void RateChange::ask(int rate, Stage stage)
{
    // A port that does not reopen ends the run, and its rate is not added to ratesTried.
    if (!line_.reopenAt(rate)) {
        stage_ = Stage::Done;
        verdict_ = Verdict::PortLost;
        return;
    }
    stage_ = stage;
    tried_.push_back(rate);
    line_.send(askLine());
    line_.wait(answerWaitMs_);
}

void RateChange::report(const SettingReport &report)
{
    if (report.kind != SettingReport::BaudRate)
        return;
    // A report naming another rate, or arriving while Leaving, changes nothing; the run waits for
    // its timeout.
    if (stage_ == Stage::AskNew && report.first == newRate_) {
        stage_ = Stage::Done;
        verdict_ = Verdict::Taken;
    } else if (stage_ == Stage::AskOld && report.first == oldRate_) {
        stage_ = Stage::Done;
        verdict_ = Verdict::Kept;
    }
}

void RateChange::timedOut()
{
    switch (stage_) {
    case Stage::Leaving: ask(newRate_, Stage::AskNew); break;
    case Stage::AskNew: ask(oldRate_, Stage::AskOld); break;
    case Stage::AskOld:
        stage_ = Stage::Done;
        verdict_ = Verdict::Unknown;
        break;
    case Stage::Idle:
    // Timeouts before the start or after the end are ignored.
    case Stage::Done: break;
    }
}
