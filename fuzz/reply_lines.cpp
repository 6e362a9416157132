// The settings page's reply path on any bytes: the line assembler fed in chunks whose sizes the
// input chooses, and each line it hands on read as a "#RS" report.
#include "ReplyLineAssembler.h"
#include "SettingReport.h"

#include <algorithm>
#include <cstdlib>

namespace {

void checkLine(std::string_view line)
{
    if (line.empty() || line.size() > size_t(ReplyLineAssembler::kCapacity))
        std::abort();
    for (const char c : line)
        if (c < 32 || c > 126)
            std::abort();
    const SettingReport report = parseSettingReport(line);
    if (report.kind != SettingReport::None && line.substr(0, 3) != "#RS")
        std::abort();
    showsReplyLine(int(line.size()), uint8_t(report.first));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the chunk size the serial reads deliver (1..16 bytes, or all at once).
    const size_t chunk = (data[0] & 0x0F) == 0 ? size : size_t(data[0] & 0x0F);
    ReplyLineAssembler assembler;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = std::min(chunk, size - at);
        assembler.add(data + at, int(n), [](std::string_view line, ReplyLineAssembler::LineEnd) { checkLine(line); });
        if (assembler.pending() < 0 || assembler.pending() >= ReplyLineAssembler::kCapacity)
            std::abort();
    }
    // The parser on the raw input as one line, whatever it holds.
    parseSettingReport(std::string_view(reinterpret_cast<const char *>(data), size));
    readReportNumber(std::string_view(reinterpret_cast<const char *>(data), size), size_t(data[0]));
    return 0;
}
