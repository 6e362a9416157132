/*
 * Matches a report line against the tag table and reads the numbers that follow the tag. The first
 * number starts right after the tag. For two-number forms, the second starts after the next comma
 * past where the first number stopped. A line that matches no tag gives the default None report.
 */
#include "SettingReport.h"

namespace {

struct ReportForm {
    std::string_view tag;
    SettingReport::Kind kind;
    bool twoNumbers;
};

// No tag is a prefix of another, so a line matches at most one form and the table's order does not
// change the result.
const ReportForm kForms[] = {
    {"#RSBA,", SettingReport::BaudRate, false},
    {"#RSAV,", SettingReport::Average, false},
    {"#RSOT,", SettingReport::OutputFormat, false},
    {"#RSDT,", SettingReport::PulseTime, false},
    {"#RSDIS,", SettingReport::DistanceRange, true},
    {"#RSDO1,", SettingReport::TriggerDistance, true},
    {"#RSDO2,", SettingReport::TriggerType, true},
};

// The length of the shortest tags ("#RSBA," and the others of 6 characters), so a shorter line
// cannot match any of them.
constexpr size_t kShortestReport = 6;

} // namespace

int32_t readReportNumber(std::string_view line, size_t from, size_t *stop)
{
    uint32_t value = 0; // unsigned, so that an overlong number wraps instead of overflowing
    size_t at = from;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c >= '0' && c <= '9')
            value = value * 10u + uint32_t(c - '0');
        else if (c != ' ')
            break;
    }
    if (stop)
        *stop = at;
    // 4294967297 wraps to 1, since 2^32 + 1 mod 2^32 is 1.
    return int32_t(value);
}

SettingReport parseSettingReport(std::string_view line)
{
    if (line.size() < kShortestReport || line.substr(0, 3) != "#RS")
        return {};
    for (const ReportForm &form : kForms) {
        if (line.substr(0, form.tag.size()) != form.tag)
            continue;
        SettingReport report{form.kind, 0, 0};
        size_t stop = 0;
        report.first = readReportNumber(line, form.tag.size(), &stop);
        if (form.twoNumbers) {
            // For "#RSDIS,100,500" the first number stops at the comma at position 10, and the
            // second is read from 11, giving 500. With no comma left, second stays 0.
            const size_t comma = line.find(',', stop);
            if (comma != std::string_view::npos)
                report.second = readReportNumber(line, comma + 1);
        }
        return report;
    }
    return {};
}
