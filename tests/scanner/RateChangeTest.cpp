// The rate change decided by reading back: which reports, at which stage, make the scanner's
// rate taken, kept or not known, what is sent and at which rates the port is opened.
#include "RateChange.h"
#include "SettingReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kOld = 115200;
constexpr int kNew = 230400;

// The line as the run uses it: what it sent, the rates it opened, the waits it asked for.
class RecordingLine : public RateChangeLine {
public:
    std::vector<std::string> sent;
    std::vector<int> opened;
    std::vector<int> waits;
    std::vector<bool> opens; // the answers of reopenAt in turn; true when none left
    bool given = false;      // a network port's line

    void send(const QByteArray &line) override { sent.push_back(line.toStdString()); }
    bool reopenAt(int rate) override
    {
        opened.push_back(rate);
        const bool ok = opens.empty() || opens.front();
        if (!opens.empty())
            opens.erase(opens.begin());
        return ok;
    }
    void wait(int ms) override { waits.push_back(ms); }
    bool rateIsGiven() const override { return given; }
};

// One event of a case: the end of a wait, or a report line read from the line.
struct Event {
    enum { Timeout, Report } kind;
    SettingReport report{};
};
const Event kTimeout{Event::Timeout};
Event Baud(int rate) { return {Event::Report, {SettingReport::BaudRate, rate, 0}}; }
Event Average(int count) { return {Event::Report, {SettingReport::Average, count, 0}}; }

} // namespace

TEST(RateChange, DecidesByTheReportReadAtEachRate)
{
    struct Case {
        const char *name;
        std::vector<bool> opens;
        std::vector<Event> events;
        RateChange::Verdict verdict;
        std::vector<int> opened; // also the rates tried
    } cases[] = {
        {"taken: the new rate reported at the new rate", {}, {kTimeout, Average(2), Baud(kNew)},
         RateChange::Verdict::Taken, {kNew}},
        {"refused: nothing at the new rate, the old rate reported at the old rate", {}, {kTimeout, kTimeout, Baud(kOld)},
         RateChange::Verdict::Kept, {kNew, kOld}},
        {"never answered", {}, {kTimeout, kTimeout, kTimeout}, RateChange::Verdict::Unknown, {kNew, kOld}},
        {"a report before the port follows proves nothing", {}, {Baud(kNew), kTimeout, kTimeout, kTimeout},
         RateChange::Verdict::Unknown, {kNew, kOld}},
        {"the old rate reported at the new rate is no confirmation", {}, {kTimeout, Baud(kOld), kTimeout, kTimeout},
         RateChange::Verdict::Unknown, {kNew, kOld}},
        {"the new rate reported at the old rate is no confirmation", {}, {kTimeout, kTimeout, Baud(kNew), kTimeout},
         RateChange::Verdict::Unknown, {kNew, kOld}},
        {"the port does not open at the new rate", {false}, {kTimeout}, RateChange::Verdict::PortLost, {kNew}},
        {"the port does not open at the old rate", {true, false}, {kTimeout, kTimeout}, RateChange::Verdict::PortLost,
         {kNew, kOld}},
        {"a late report after the verdict changes nothing", {}, {kTimeout, Baud(kNew), kTimeout, Baud(kOld)},
         RateChange::Verdict::Taken, {kNew}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLine line;
        line.opens = c.opens;
        RateChange run(line, kOld, kNew, 1234);
        run.start();
        ASSERT_EQ(line.sent, std::vector<std::string>{"#BR 230400\r\n"});
        EXPECT_TRUE(line.opened.empty()) << "the port stays at the old rate until the command has left";
        for (const Event &e : c.events) {
            if (e.kind == Event::Timeout)
                run.timedOut();
            else
                run.report(e.report);
        }
        EXPECT_EQ(run.verdict(), c.verdict);
        EXPECT_EQ(line.opened, c.opened);
        const bool asked = c.verdict != RateChange::Verdict::PortLost;
        EXPECT_EQ(run.ratesTried(), asked ? c.opened : std::vector<int>(c.opened.begin(), c.opened.end() - 1));
        // Every rate the port opened at is asked once, after an empty line, and waited for.
        ASSERT_EQ(line.sent.size(), 1 + run.ratesTried().size());
        for (size_t i = 1; i < line.sent.size(); ++i)
            EXPECT_EQ(line.sent[i], "\r\n#RS\r\n");
        ASSERT_EQ(line.waits.size(), 1 + run.ratesTried().size());
        EXPECT_EQ(line.waits[0], RateChange::kLeaveMs);
        for (size_t i = 1; i < line.waits.size(); ++i)
            EXPECT_EQ(line.waits[i], 1234);
    }
}

// On a line whose rate its server sets, the command is sent and that is all: no reopen, no
// question, no wait, and what comes afterwards changes nothing.
TEST(RateChange, OnALineWhoseRateIsGivenOnlySendsTheCommand)
{
    RecordingLine line;
    line.given = true;
    RateChange run(line, kOld, kNew, 1234);
    run.start();
    EXPECT_EQ(line.sent, std::vector<std::string>{"#BR 230400\r\n"});
    EXPECT_EQ(run.verdict(), RateChange::Verdict::LeftToServer);
    run.timedOut();
    run.report(Baud(kNew).report);
    EXPECT_EQ(run.verdict(), RateChange::Verdict::LeftToServer);
    EXPECT_TRUE(line.opened.empty());
    EXPECT_TRUE(line.waits.empty());
    EXPECT_TRUE(run.ratesTried().empty());
    EXPECT_EQ(line.sent.size(), 1u);
}
