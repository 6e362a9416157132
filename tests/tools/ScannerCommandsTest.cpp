// Tests of the simulated scanner's configuration protocol: commands change what "#RS" reports,
// rejected values change nothing, line assembly, and the report read back by the rules lasermon's
// settings page applies to "#RS" lines. Also the stream pause around replies and the pacing.
#include "Pacer.h"
#include "ScannerCommands.h"
#include "ScannerModel.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace scannersim;

namespace {

// The reply to "#RS" with default settings: seven CR LF lines, one for each head the page reads.
// It is the baseline that rejected commands must leave untouched.
const char kDefaultReport[] = "#RSBA,115200\r\n#RSAV,2\r\n#RSOT,3\r\n#RSDIS,30,1500\r\n"
                              "#RSDO1,100,300\r\n#RSDO2,0,0\r\n#RSDT,100\r\n";

// Splits on CR LF only, and text after the last CR LF is not returned; the check below fails when
// such a tail exists, e.g. "a\r\nb" gives {"a"} with start 3 against a size of 4.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// How the settings page reads a number: decimal digits from pos, spaces skipped, stops at any
// other character; no sign.
unsigned PageNumber(const std::string &line, size_t &pos)
{
    // From "#RSDIS,30,1500" at pos 7 it returns 30 and leaves pos at the comma, 9; with no digits
    // there it returns 0.
    unsigned value = 0;
    for (; pos < line.size(); ++pos) {
        if (line[pos] >= '0' && line[pos] <= '9')
            value = value * 10 + unsigned(line[pos] - '0');
        else if (line[pos] != ' ')
            break;
    }
    return value;
}

// The values the settings page takes from report lines, keyed by reply head.
std::map<std::string, std::vector<unsigned>> PageReads(const std::string &report)
{
    // The number of values each head carries: either one, or two separated by a comma.
    static const std::map<std::string, int> kHeads = {{"#RSBA,", 1},  {"#RSAV,", 1},  {"#RSOT,", 1}, {"#RSDT,", 1},
                                                      {"#RSDIS,", 2}, {"#RSDO1,", 2}, {"#RSDO2,", 2}};
    std::map<std::string, std::vector<unsigned>> reads;
    for (const std::string &line : Lines(report)) {
        EXPECT_GE(line.size(), 6u);
        EXPECT_LE(line.size(), 100u) << "longer lines are split by the page";
        for (const auto &[head, count] : kHeads) {
            // rfind with a start of 0 can only match at position 0, so this is a prefix test.
            if (line.rfind(head, 0) != 0)
                continue;
            size_t pos = head.size();
            std::vector<unsigned> values{PageNumber(line, pos)};
            if (count == 2) {
                // The second value starts after the next comma from where the first number
                // stopped. With "#RSDO1,100,300" the first read stops at 10, the comma is at 10,
                // and 300 is read from 11; no comma gives 0.
                const size_t comma = line.find(',', pos);
                pos = comma == std::string::npos ? line.size() : comma + 1;
                values.push_back(comma == std::string::npos ? 0 : PageNumber(line, pos));
            }
            // A later line with the same head replaces the earlier values.
            reads[head] = values;
        }
    }
    return reads;
}

TEST(ScannerCommands, DefaultReportIsTheSevenLinesThePageReads)
{
    CommandInterpreter c;
    EXPECT_EQ(c.receive("#RS\r\n"), kDefaultReport);
    const auto reads = PageReads(kDefaultReport);
    const std::map<std::string, std::vector<unsigned>> expected = {
        {"#RSBA,", {115200}}, {"#RSAV,", {2}},        {"#RSOT,", {3}},      {"#RSDT,", {100}},
        {"#RSDIS,", {30, 1500}}, {"#RSDO1,", {100, 300}}, {"#RSDO2,", {0, 0}}};
    EXPECT_EQ(reads, expected);
}

struct Change {
    const char *command;
    const char *reply;  // the report line of the changed setting
    const char *head;   // as the page reads it back from the next "#RS"
    std::vector<unsigned> values;
};

TEST(ScannerCommands, EachCommandChangesWhatTheNextReportShows)
{
    // Each case runs on a fresh interpreter, so only one setting differs from the defaults, and
    // the reply is just that setting's report line. "#D34 400,120" passes with its first value
    // above the second, and "#dt" shows that commands are read regardless of case.
    const Change changes[] = {
        {"#BR 9600", "#RSBA,9600\r\n", "#RSBA,", {9600}},
        {"#BR 460800", "#RSBA,460800\r\n", "#RSBA,", {460800}},
        {"#PO 5", "#RSAV,5\r\n", "#RSAV,", {5}},
        {"#D12 50,900", "#RSDIS,50,900\r\n", "#RSDIS,", {50, 900}},
        {"#D34 120,4000", "#RSDO1,120,4000\r\n", "#RSDO1,", {120, 4000}},
        {"#D34 400,120", "#RSDO1,400,120\r\n", "#RSDO1,", {400, 120}},
        {"#D56 2,3", "#RSDO2,2,3\r\n", "#RSDO2,", {2, 3}},
        {"#DT 10", "#RSDT,10\r\n", "#RSDT,", {10}},
        {"#DT 2000", "#RSDT,2000\r\n", "#RSDT,", {2000}},
        {"#dt 250", "#RSDT,250\r\n", "#RSDT,", {250}},
    };
    for (const Change &change : changes) {
        CommandInterpreter c;
        EXPECT_EQ(c.receive(std::string(change.command) + "\r\n"), change.reply) << change.command;
        const auto reads = PageReads(c.receive("#RS\r\n"));
        EXPECT_EQ(reads.at(change.head), change.values) << change.command;
        // All seven heads are still read after the change.
        EXPECT_EQ(reads.size(), 7u);
    }
}

TEST(ScannerCommands, RejectedCommandsAnswerAnErrorAndChangeNothing)
{
    // Each command goes to a fresh interpreter. "#DT 9" and "#DT 2001" test the bounds next to the
    // accepted 10 and 2000, "#D12 900,50" tests value order, and the rest test form: missing,
    // extra or non-numeric values, a missing space, or an unknown command.
    const char *const rejected[] = {
        "#BR 1200",     "#BR abc",      "#BR",         "#BR 9600,1",   "#PO 0",       "#PO -2",
        "#D12 900,50",  "#D12 -5,100",  "#D12 5",      "#D12 5,40000", "#D34 -1,300", "#D34 1,2,3",
        "#D56 1,4",     "#D56 -1,0",    "#DT 9",       "#DT 2001",     "#DT 1e3",     "#XX 1",
        "#D1230,1500",  "#RS 1",        "#SU now",
    };
    for (const char *command : rejected) {
        CommandInterpreter c;
        const std::string reply = c.receive(std::string(command) + "\r\n");
        // A rejection is exactly one line starting "#ERR,", and the report that follows still
        // matches the defaults.
        EXPECT_EQ(reply.rfind("#ERR,", 0), 0u) << command << " got " << reply;
        EXPECT_EQ(Lines(reply).size(), 1u) << command;
        EXPECT_EQ(c.receive("#RS\r\n"), kDefaultReport) << command;
    }
}

TEST(ScannerCommands, SaveAndStatusAnswerWithoutChangingSettings)
{
    CommandInterpreter c;
    // "#SU" answers "#SU,OK" and "#ST" answers one "#ST," line; neither changes the report.
    EXPECT_EQ(c.receive("#SU\r\n"), "#SU,OK\r\n");
    const std::string status = c.receive("#ST\r\n");
    EXPECT_EQ(status.rfind("#ST,", 0), 0u);
    EXPECT_EQ(Lines(status).size(), 1u);
    EXPECT_EQ(c.receive("#RS\r\n"), kDefaultReport);
}

TEST(ScannerCommands, LinesAssembleAcrossPiecesAndLineEnds)
{
    struct Case {
        std::vector<std::string> pieces;
        int reports;
    };
    // Pieces are fed in order. A line ends at CR LF, a lone LF or a lone CR; case and surrounding
    // spaces are ignored; blank lines get no reply; and "#RS" with no line end yet gives nothing.
    const Case cases[] = {
        {{"#RS\r\n"}, 1},          {{"#R", "S\r", "\n"}, 1}, {{"#RS\n"}, 1},         {{"#RS\r"}, 1},
        {{"#rs\r\n"}, 1},          {{"#RS\r\n#RS\r\n"}, 2},  {{"\r\n\r\n#RS"}, 0},    {{"  #RS  \r\n"}, 1},
    };
    for (const Case &k : cases) {
        CommandInterpreter c;
        std::string replies;
        for (const std::string &piece : k.pieces)
            replies += c.receive(piece);
        std::string expected;
        for (int i = 0; i < k.reports; ++i)
            expected += kDefaultReport;
        EXPECT_EQ(replies, expected) << k.pieces.front();
    }
}

TEST(ScannerCommands, OverlongLineIsRejectedAndTheNextLineWorks)
{
    CommandInterpreter c;
    // A line over 300 characters long is answered with an error, and the next line in the same
    // piece is still handled, giving the baud line for 19200.
    const std::string reply = c.receive("#BR 9600" + std::string(300, ' ') + "x\r\n#BR 19200\r\n");
    const auto lines = Lines(reply);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("#ERR,", 0), 0u);
    EXPECT_EQ(lines[1], "#RSBA,19200");
}

// Nanoseconds in a millisecond; model and pacer times are given in nanoseconds.
constexpr int64_t kMs = 1000000;

TEST(ScannerModelHold, ReplyComesAfterHalfThePauseAndTheStreamAfterAllOfIt)
{
    // The pause is 300 ms; with no command yet, output flows and holdEnds reports -1.
    ScannerModel m(1, 3840, 300 * kMs, ScannerSettings{});
    std::string out;
    m.produce(out, 30, 0);
    ASSERT_GE(out.size(), 30u);
    EXPECT_EQ(m.holdEnds(0), -1);

    // A command at 10 ms stops the stream, and its reply is due 150 ms later, at 160 ms, half of
    // the 300 ms pause.
    m.receive("#RS\r\n", 10 * kMs);
    out.clear();
    m.produce(out, 100, 10 * kMs);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.holdEnds(10 * kMs), 160 * kMs);
    m.produce(out, 100, 159 * kMs);
    EXPECT_TRUE(out.empty());

    // At 160 ms only the report comes out, and the hold moves to 310 ms, the end of the full pause
    // counted from the command.
    m.produce(out, 100, 160 * kMs);
    EXPECT_EQ(out, kDefaultReport) << "the reply alone, no stream bytes after it";
    EXPECT_EQ(m.holdEnds(160 * kMs), 310 * kMs);
    out.clear();
    m.produce(out, 100, 309 * kMs);
    EXPECT_TRUE(out.empty());

    m.produce(out, 100, 310 * kMs);
    EXPECT_GE(out.size(), 100u);
    EXPECT_EQ(m.holdEnds(310 * kMs), -1);
    // replyBytes counts the report's characters: sizeof less the terminating NUL.
    EXPECT_EQ(m.replyBytes(), int64_t(sizeof kDefaultReport - 1));
}

TEST(ScannerModelHold, CommandsDuringAPauseJoinTheReplyAndExtendThePause)
{
    ScannerModel m(1, 3840, 300 * kMs, ScannerSettings{});
    std::string out;
    m.receive("#BR 9600\r\n", 0);
    // This command at 100 ms arrives before the first reply is due at 150 ms, so it is answered in
    // the same reply.
    m.receive("#DT 500\r\n", 100 * kMs);
    m.produce(out, 100, 150 * kMs);
    EXPECT_EQ(out, "#RSBA,9600\r\n#RSDT,500\r\n");
    // A command at 200 ms gets its own reply at 350 ms and holds the stream until 500 ms, 300 ms
    // after it.
    m.receive("#PO 4\r\n", 200 * kMs);
    out.clear();
    m.produce(out, 100, 350 * kMs);
    EXPECT_EQ(out, "#RSAV,4\r\n");
    out.clear();
    m.produce(out, 100, 499 * kMs);
    EXPECT_TRUE(out.empty());
    m.produce(out, 100, 500 * kMs);
    EXPECT_GE(out.size(), 100u);
    // The accepted baud stays in the model's settings after the pause.
    EXPECT_EQ(m.settings().baud, 9600);
}

TEST(ScannerModelHold, StreamHonoursTheDistanceWindowSetByCommand)
{
    // With a zero pause the command's reply comes at once, ahead of the stream.
    ScannerModel m(3, 3840, 0, ScannerSettings{});
    m.receive("#D12 30,500\r\n", 0);
    std::string out;
    m.produce(out, 3000, 0);
    // After the reply line the stream is read as 3-byte packets whose second and third bytes carry
    // 7 bits each of a 14-bit value; bytes 0x05 and 0x01 would give (5 << 7) | 1 = 641.
    ASSERT_EQ(out.rfind("#RSDIS,30,500\r\n", 0), 0u);
    // The lane is about 800 cm away: with no vehicle yet, every packet reports no echo.
    for (size_t i = out.find('\n') + 1; i + 3 <= out.size(); i += 3)
        EXPECT_EQ(((out[i + 1] & 0x7F) << 7) | (out[i + 2] & 0x7F), 0) << i;
}

TEST(ScannerPacer, PacesAtTheByteRateAndCatchesUpOnlyAShortBurst)
{
    constexpr int64_t kRate = 11520; // 115200 baud
    Pacer p(kRate, 20 * kMs, 0);
    EXPECT_EQ(p.allowance(0), 0);
    // 10 ms at 11520 bytes per second allows 115.2 bytes, so 115 whole bytes.
    EXPECT_EQ(p.allowance(10 * kMs), 115);
    p.sent(115);
    EXPECT_EQ(p.allowance(10 * kMs), 0);
    // With nothing allowed, the wait for the next byte is positive and no longer than one byte
    // time, 1000000000 / 11520 = 86805 ns, plus 1.
    EXPECT_GT(p.waitNs(10 * kMs), 0);
    EXPECT_LE(p.waitNs(10 * kMs), 1000000000 / kRate + 1);

    // One second sent as fast as allowed, in 1 ms steps: the rate, to within a byte.
    int64_t total = 115;
    // 1000 steps of 1 ms, from 11 to 1010 ms, plus the first 115 bytes cover 1010 ms in all: 11520
    // × 1.01 ≈ 11635 bytes.
    for (int64_t t = 11 * kMs; t <= 1010 * kMs; t += kMs) {
        const int64_t n = p.allowance(t);
        p.sent(n);
        total += n;
    }
    EXPECT_NEAR(double(total), double(kRate) * 1.01, 2.0);

    // After a second without sending, only the burst may go at once.
    const int64_t burst = p.allowance(2010 * kMs);
    // The 20 ms burst caps the catch-up at 11520 × 0.020 ≈ 230 bytes, however long the idle time.
    EXPECT_NEAR(double(burst), double(kRate) * 0.020, 1.0);
    // Bytes are allowed now, so there is no wait.
    EXPECT_EQ(p.waitNs(2010 * kMs), 0);
}

} // namespace
