// The settings page's logic that needs no window: the reply line assembler and the rule of
// which lines the log shows, the reading of the scanner's "#RS" reports, and the command lines
// with the checks on their values.
#include "Gbk.h"
#include "ReplyLineAssembler.h"
#include "SetCommands.h"
#include "SettingReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using LineEnd = ReplyLineAssembler::LineEnd;

// One line the assembler handed over, with how it ended; the equality lets EXPECT_EQ compare whole
// vectors of them with a case's expected lines.
struct Line {
    std::string text;
    LineEnd end;
    bool operator==(const Line &o) const { return text == o.text && end == o.end; }
};

// Found by gtest through argument-dependent lookup, so a failed comparison prints each line quoted
// and marks cut ones as overlong.
void PrintTo(const Line &line, std::ostream *os)
{
    *os << '"' << line.text << '"' << (line.end == LineEnd::Overlong ? " (overlong)" : "");
}

// Feeds every chunk in order to one assembler and copies each reported view into a string; the
// assembler keeps an unfinished line between calls, so a reply split over chunks comes back as one
// line.
std::vector<Line> assemble(ReplyLineAssembler &assembler, const std::vector<std::string> &chunks)
{
    std::vector<Line> lines;
    for (const std::string &chunk : chunks)
        assembler.add(reinterpret_cast<const uint8_t *>(chunk.data()), int(chunk.size()),
                      [&](std::string_view text, LineEnd end) { lines.push_back({std::string(text), end}); });
    return lines;
}

} // namespace

TEST(ReplyLineAssembler, SplitsJoinsDropsAndCutsLines)
{
    // For 150 characters, the first 101 are handed over as an overlong line and the 49 left end
    // normally at the CR; with exactly 101, nothing remains when the CR LF comes, so there is no
    // second line.
    const std::string a150(150, 'A');
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<Line> lines;
        int pending; // characters of an unfinished line afterwards
    } cases[] = {
        {"CR LF ends one line", {"#RSAV,2\r\n"}, {{"#RSAV,2", LineEnd::Complete}}, 0},
        {"LF alone ends a line", {"#SU,OK\n#RSDT,50\n"}, {{"#SU,OK", LineEnd::Complete}, {"#RSDT,50", LineEnd::Complete}}, 0},
        {"empty lines give nothing", {"\r\n\r\n\n"}, {}, 0},
        {"a reply split across chunks is joined", {"#RSDI", "S,30,", "1500\r"}, {{"#RSDIS,30,1500", LineEnd::Complete}}, 0},
        {"150 characters: 101 by themselves, then 49",
         {a150 + "\r"},
         {{std::string(101, 'A'), LineEnd::Overlong}, {std::string(49, 'A'), LineEnd::Complete}},
         0},
        {"exactly 101 characters: the line end finds nothing left",
         {std::string(101, 'B') + "\r\n"},
         {{std::string(101, 'B'), LineEnd::Overlong}},
         0},
        {"100 characters are still one line", {std::string(100, 'C') + "\n"}, {{std::string(100, 'C'), LineEnd::Complete}}, 0},
        {"a byte of 128 or above drops the partial line", {"#RS\x85""AV,2\r"}, {{"AV,2", LineEnd::Complete}}, 0},
        {"a control byte drops it", {"ab\x01""cd\n"}, {{"cd", LineEnd::Complete}}, 0},
        {"DEL drops it, across chunks too", {"ab", "\x7f", "cd\r"}, {{"cd", LineEnd::Complete}}, 0},
        {"packet bytes around a CR give a short line", {"\x70\r\x01\x9f"}, {{"p", LineEnd::Complete}}, 0},
        {"an unfinished line waits for the next chunk", {"#RSOT,", "3"}, {}, 7},
        {"space and tilde are printable", {" ~\r"}, {{" ~", LineEnd::Complete}}, 0},
        // A command purges the driver's input and can cut a packet or record short: a report
        // line starts at its "#RS", whatever printable bytes came before it.
        {"a cut packet's printable bytes before a report", {"\x70\x31", "#RSBA,115200\r"},
         {{"#RSBA,115200", LineEnd::Complete}}, 0},
        {"a cut event record before a report", {"#CARTF0,12,0x1A#RSDT,250\r\n"}, {{"#RSDT,250", LineEnd::Complete}}, 0},
        {"a cut report before a whole one", {"#RSB", "#R", "S", "BA,9600\n"}, {{"#RSBA,9600", LineEnd::Complete}}, 0},
        {"a line without \"#RS\" stays whole", {"#ST,#R S\r"}, {{"#ST,#R S", LineEnd::Complete}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh assembler per case, so text left pending by one case cannot join the next one's.
        ReplyLineAssembler assembler;
        EXPECT_EQ(assemble(assembler, c.chunks), c.lines);
        // Checked after the last chunk: "#RSOT," then "3" leave 7 characters waiting and no line,
        // since no line end came.
        EXPECT_EQ(assembler.pending(), c.pending);
    }
}

// A 3-character line is never shown, 1 and 2 characters only in format 0; 4 shows in formats 0 and
// 3 and 101 in format 5, while 2 in format 5 does not.
TEST(ReplyLineAssembler, ShortLinesShowOnlyInFormatZeroAndThreeCharactersNever)
{
    struct Case {
        int length;
        uint8_t format;
        bool shown;
    } cases[] = {
        {1, 0, true}, {2, 0, true}, {3, 0, false}, {4, 0, true},  {1, 3, false},
        {2, 3, false}, {3, 3, false}, {4, 3, true}, {101, 5, true}, {2, 5, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(showsReplyLine(c.length, c.format), c.shown) << "length " << c.length << " format " << int(c.format);
}

// Spaces between digits are skipped ("1 2" is 12), the first other character stops the number, and
// no digit gives 0, so "-5" reads as 0. The value builds up in 32 bits: 4294967298 is 2^32 + 2 and
// wraps to 2, and 2147483648 lands on INT32_MIN. The second number starts after a comma:
// "30x,1500" still yields 1500, but "30;1500" has none and yields 0.
TEST(SettingReport, ReadsEveryReportForm)
{
    using K = SettingReport::Kind;
    struct Case {
        const char *line;
        K kind;
        int32_t first, second;
    } cases[] = {
        {"#RSBA,115200", K::BaudRate, 115200, 0},
        {"#RSBA,", K::BaudRate, 0, 0},
        {"#RSAV,2", K::Average, 2, 0},
        {"#RSAV, 2", K::Average, 2, 0},
        {"#RSAV,2x", K::Average, 2, 0},
        {"#RSAV,x", K::Average, 0, 0},
        {"#RSAV,1 2", K::Average, 12, 0},
        {"#RSOT,259", K::OutputFormat, 259, 0},
        {"#RSDT,-5", K::PulseTime, 0, 0},
        {"#RSDIS,30,1500", K::DistanceRange, 30, 1500},
        {"#RSDIS,30", K::DistanceRange, 30, 0},
        {"#RSDIS,30x,1500", K::DistanceRange, 30, 1500},
        {"#RSDIS,30;1500", K::DistanceRange, 30, 0},
        {"#RSDIS,3 0 , 15 00", K::DistanceRange, 30, 1500},
        {"#RSDIS,,7", K::DistanceRange, 0, 7},
        {"#RSDO1,100,300", K::TriggerDistance, 100, 300},
        {"#RSDO2,2,3", K::TriggerType, 2, 3},
        {"#RSDO2,1,4", K::TriggerType, 1, 4},
        {"#RSAV,4294967298", K::Average, 2, 0}, // the 32-bit accumulator wraps
        {"#RSAV,2147483648", K::Average, INT32_MIN, 0},
        {"#RSRG,1,2", K::None, 0, 0},
        {"#RSDO3,1,2", K::None, 0, 0},
        {"#RSAV", K::None, 0, 0},  // shorter than 6 characters
        {"#RSDIS", K::None, 0, 0}, // the tag needs its comma
        {"#rsav,2", K::None, 0, 0},
        {"RSAV,22", K::None, 0, 0},
        {" #RSAV,2", K::None, 0, 0},
        {"#ST,SIMULATED SCANNER", K::None, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Tags match only in upper case, at the first character and with their comma; anything
        // else gives None with both numbers 0.
        const SettingReport report = parseSettingReport(c.line);
        EXPECT_EQ(report.kind, c.kind);
        EXPECT_EQ(report.first, c.first);
        EXPECT_EQ(report.second, c.second);
    }
}

// From index 7 of "#RSDIS,12 3,4" the reader takes '1', '2', the space and '3', giving 123, and
// leaves stop at 11 on the comma; at the line's end stop is its length, and with no digit stop
// stays at the start.
TEST(SettingReport, NumberReportsWhereItStopped)
{
    size_t stop = 0;
    EXPECT_EQ(readReportNumber("#RSDIS,12 3,4", 7, &stop), 123);
    EXPECT_EQ(stop, 11u);
    EXPECT_EQ(readReportNumber("#RSDIS,77", 7, &stop), 77);
    EXPECT_EQ(stop, 9u) << "the line's end";
    EXPECT_EQ(readReportNumber("#RSDIS,", 7, &stop), 0);
    EXPECT_EQ(stop, 7u);
}

// Every line ends in CR LF; distanceRange puts the smaller value first, while triggerDistance
// keeps the given order and average passes a negative value through.
TEST(SetCommands, LinesOfEveryCommand)
{
    using namespace setcommands;
    const std::pair<QByteArray, QByteArray> cases[] = {
        {readSettings(), "#RS\r\n"},
        {saveSettings(), "#SU\r\n"},
        {baudRate(115200), "#BR 115200\r\n"},
        {average(-3), "#PO -3\r\n"},
        {distanceRange(30, 1500), "#D12 30,1500\r\n"},
        {distanceRange(1500, 30), "#D12 30,1500\r\n"},
        {distanceRange(-7, -9), "#D12 -9,-7\r\n"},
        {triggerDistance(300, 100), "#D34 300,100\r\n"},
        {triggerType(2, 3), "#D56 2,3\r\n"},
        {pulseTime(2000), "#DT 2000\r\n"},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(line, expected);
    // Only the trailing CR LF is dropped.
    EXPECT_EQ(withoutLineEnd("#D12 30,1500\r\n"), QStringLiteral("#D12 30,1500"));
}

TEST(SetCommands, FreeTextIsCutAndUpperCasedAsGbk)
{
    using setcommands::freeText;
    const QString hundredTwenty(120, QLatin1Char('x'));
    // 99 bytes of x plus a two-byte character would make 101, so the character is dropped whole;
    // 98 plus 2 makes exactly 100 and it stays.
    const QString ninetyNine(99, QLatin1Char('x'));
    const QString tailLetter = QStringLiteral("癮"); // GBK B0 61: its second byte is the code of 'a'
    struct Case {
        const char *name;
        QString text;
        QByteArray line;
    } cases[] = {
        {"the default text", QStringLiteral("#st"), "#ST\r\n"},
        {"typed lower case", QStringLiteral("#rs"), "#RS\r\n"},
        {"digits and signs stay", QStringLiteral("#d12 -30,1500"), "#D12 -30,1500\r\n"},
        {"cut to 100 bytes", hundredTwenty, QByteArray(100, 'X') + "\r\n"},
        {"Chinese characters stay as GBK", QStringLiteral("#中文ab"), "#\xd6\xd0\xce\xc4" "AB\r\n"},
        {"a second byte that looks like a letter stays", QStringLiteral("#a") + tailLetter, "#A\xb0\x61\r\n"},
        {"no half character at the cut", ninetyNine + QStringLiteral("中"), QByteArray(99, 'X') + "\r\n"},
        {"a whole character at the cut", QString(98, QLatin1Char('x')) + QStringLiteral("中"),
         QByteArray(98, 'X') + "\xd6\xd0\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(freeText(c.text), c.line);
    }
    // Confirms the tail-letter case's premise: its second byte equals 'a', so upper-casing byte by
    // byte would have changed it.
    ASSERT_EQ(gbk::encode(tailLetter), QByteArray("\xb0\x61"));
}

// Only a whole decimal text within int32 is accepted: one past 2147483647, trailing letters,
// letters alone and an empty text each give nullopt.
TEST(SetCommands, IntegersAndPulseTimeRange)
{
    using namespace setcommands;
    EXPECT_EQ(toInteger(QStringLiteral("12")), 12);
    EXPECT_EQ(toInteger(QStringLiteral("-5")), -5);
    EXPECT_EQ(toInteger(QStringLiteral("2147483647")), 2147483647);
    EXPECT_EQ(toInteger(QStringLiteral("2147483648")), std::nullopt);
    EXPECT_EQ(toInteger(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(toInteger(QStringLiteral("12x")), std::nullopt);
    EXPECT_EQ(toInteger(QString()), std::nullopt);
    // The pairs 9/10 and 2000/2001 pin the accepted pulse time to 10 through 2000 inclusive;
    // negative values fail.
    const std::pair<int, bool> times[] = {{9, false}, {10, true}, {2000, true}, {2001, false}, {-100, false}};
    for (const auto &[ms, ok] : times)
        EXPECT_EQ(pulseTimeInRange(ms), ok) << ms;
}
