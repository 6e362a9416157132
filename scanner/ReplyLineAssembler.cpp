/*
 * Feeds bytes one at a time into a line buffer that lasts across calls. Each line that ends or
 * fills up goes to the sink, and anything in front of a report start is trimmed as each printable
 * byte comes in.
 */
#include "ReplyLineAssembler.h"

#include <cstring>

namespace {

constexpr char kReportStart[] = "#RS";
constexpr int kReportStartLength = 3;

} // namespace

void ReplyLineAssembler::add(const uint8_t *bytes, int count, const LineSink &sink)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            if (length_ > 0) {
                // line_ holds kCapacity + 1 chars, so the terminator fits even after a full line.
                line_[length_] = '\0';
                const int length = length_;
                // length_ is reset before the sink runs, so during the call pending() already
                // reports an empty line.
                length_ = 0;
                sink(std::string_view(line_, size_t(length)), LineEnd::Complete);
            }
        } else if (b < 32 || b >= 127) {
            length_ = 0;
        } else {
            line_[length_++] = char(b);
            DropWhatPrecedesAReport();
            if (length_ == kCapacity) {
                line_[length_] = '\0';
                length_ = 0;
                sink(std::string_view(line_, kCapacity), LineEnd::Overlong);
            }
        }
    }
}

void ReplyLineAssembler::DropWhatPrecedesAReport()
{
    // start > 0 only when something comes before the last three characters, so a line that is just
    // "#RS" stays as it is. For example, "p#RS" has length 4 and start 1, and it becomes "#RS".
    const int start = length_ - kReportStartLength;
    if (start > 0 && std::memcmp(line_ + start, kReportStart, kReportStartLength) == 0) {
        std::memcpy(line_, kReportStart, kReportStartLength);
        length_ = kReportStartLength;
    }
}

bool showsReplyLine(int length, uint8_t dataFormat)
{
    return length > 3 || (length < 3 && dataFormat == 0);
}
