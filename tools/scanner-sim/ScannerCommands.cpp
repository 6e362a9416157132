/*
 * Turns received bytes into command lines and runs each one through a table. receive gathers
 * characters until CR or LF. execute trims and upper-cases the line, splits off the name at the
 * first space and parses comma-separated integers. It then hands them to the matching handler,
 * which checks them and writes ScannerSettings. Every failure on the way (unknown name, bad
 * number, wrong count, value out of range) gives an #ERR reply echoing the line, and settings stay
 * as they were because each handler returns before it assigns anything.
 */
#include "ScannerCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace scannersim {

namespace {

// #BR accepts only these exact rates; any other value, 0 included, is rejected.
constexpr std::array<int, 7> kBaudRates = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
constexpr int kFarthestDistance = 32767;
constexpr size_t kEchoedChars = 40; // of a rejected line, in its "#ERR," reply

std::string line(const std::string &text)
{
    return text + "\r\n";
}

std::string numbers(const char *head, int first)
{
    return line(head + std::to_string(first));
}

std::string numbers(const char *head, int first, int second)
{
    return line(head + std::to_string(first) + "," + std::to_string(second));
}

bool within(int value, int lo, int hi)
{
    return value >= lo && value <= hi;
}

using Arguments = std::vector<int>;
// Changes the settings and returns the reply, or returns nothing for values it rejects.
using Handler = std::optional<std::string> (*)(ScannerSettings &, const Arguments &);

struct Command {
    std::string_view name;
    size_t arguments;
    Handler handler;
};

// execute searches this in order, and the name must equal the whole first word, so "#RS1" is not
// "#RS". The count must match exactly: "#PO 5,6" is rejected before its handler runs.
const Command kCommands[] = {
    {"#RS", 0, [](ScannerSettings &s, const Arguments &) -> std::optional<std::string> { return reportLines(s); }},
    {"#SU", 0, [](ScannerSettings &, const Arguments &) -> std::optional<std::string> { return line("#SU,OK"); }},
    {"#ST", 0,
     [](ScannerSettings &s, const Arguments &) -> std::optional<std::string> {
         return line("#ST,SIMULATED SCANNER,LASERS 1,FORMAT " + std::to_string(s.outputFormat));
     }},
    {"#BR", 1,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         // Only the stored setting changes here; the simulator's line rate follows when it reads
         // the new baud back from the settings.
         if (std::find(kBaudRates.begin(), kBaudRates.end(), a[0]) == kBaudRates.end())
             return std::nullopt;
         s.baud = a[0];
         return numbers("#RSBA,", s.baud);
     }},
    {"#PO", 1,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         if (!within(a[0], 1, 100))
             return std::nullopt;
         s.average = a[0];
         return numbers("#RSAV,", s.average);
     }},
    {"#D12", 2,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         // The window must be ordered: "#D12 50,40" fails because 50 is not within 0..40, while
         // equal ends such as "#D12 40,40" pass.
         if (!within(a[0], 0, a[1]) || !within(a[1], 0, kFarthestDistance))
             return std::nullopt;
         s.nearest = a[0];
         s.farthest = a[1];
         return numbers("#RSDIS,", s.nearest, s.farthest);
     }},
    {"#D34", 2,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         // Each end of the trigger interval is checked on its own against 0..32767.
         if (!within(a[0], 0, kFarthestDistance) || !within(a[1], 0, kFarthestDistance))
             return std::nullopt;
         s.trigStart = a[0];
         s.trigEnd = a[1];
         return numbers("#RSDO1,", s.trigStart, s.trigEnd);
     }},
    {"#D56", 2,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         if (!within(a[0], 0, 3) || !within(a[1], 0, 3))
             return std::nullopt;
         s.do1 = a[0];
         s.do2 = a[1];
         return numbers("#RSDO2,", s.do1, s.do2);
     }},
    {"#DT", 1,
     [](ScannerSettings &s, const Arguments &a) -> std::optional<std::string> {
         if (!within(a[0], 10, 2000))
             return std::nullopt;
         s.pulseTime = a[0];
         return numbers("#RSDT,", s.pulseTime);
     }},
};

std::string_view trimmed(std::string_view text)
{
    // Only spaces are trimmed; a tab stays in the field and makes its number fail to parse.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Comma-separated signed decimal numbers; nothing when any of them is not one.
std::optional<Arguments> parseArguments(std::string_view text)
{
    Arguments values;
    // An empty or all-space argument text is zero arguments, which is what the commands without
    // arguments need. "#RS ," instead leaves the text ",", whose empty field fails.
    if (trimmed(text).empty())
        return values;
    while (true) {
        const size_t comma = text.find(',');
        std::string_view field = trimmed(text.substr(0, comma));
        // from_chars takes a leading minus but not a plus, so one plus is dropped first: "+5"
        // gives 5, "++5" fails.
        if (!field.empty() && field.front() == '+')
            field.remove_prefix(1);
        int value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // Rejects empty fields ("1,,2"), values outside int, and trailing characters such as
        // "12cm" or "1 2".
        if (field.empty() || error != std::errc() || end != field.data() + field.size())
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos)
            return values;
        text.remove_prefix(comma + 1);
    }
}

std::string rejected(std::string_view text)
{
    // Echoes at most the first 40 characters of the line as it was received.
    return line("#ERR," + std::string(text.substr(0, kEchoedChars)));
}

} // namespace

std::string reportLines(const ScannerSettings &s)
{
    return numbers("#RSBA,", s.baud) + numbers("#RSAV,", s.average) + numbers("#RSOT,", s.outputFormat)
           + numbers("#RSDIS,", s.nearest, s.farthest) + numbers("#RSDO1,", s.trigStart, s.trigEnd)
           + numbers("#RSDO2,", s.do1, s.do2) + numbers("#RSDT,", s.pulseTime);
}

CommandInterpreter::CommandInterpreter(ScannerSettings initial) : settings_(initial) {}

std::string CommandInterpreter::receive(std::string_view bytes)
{
    std::string replies;
    for (const char c : bytes) {
        // CR LF gives only one reply, because the LF ends an empty line and empty lines are
        // skipped.
        if (c == '\r' || c == '\n') {
            if (overlong_)
                replies += rejected(line_);
            else if (!line_.empty())
                replies += execute(line_);
            line_.clear();
            overlong_ = false;
        } else if (line_.size() < kLongestLine) {
            line_ += c;
        } else {
            // Characters past 200 are dropped, but the flag makes the whole line answer as an
            // error when its end arrives.
            overlong_ = true;
        }
    }
    return replies;
}

std::string CommandInterpreter::execute(std::string_view text)
{
    // The trimmed, upper-cased copy is only for matching; a rejected line is echoed as it came,
    // with its case and spaces.
    std::string upper(trimmed(text));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const std::string_view command(upper);
    // Only the first space splits name from arguments: "#D12 30, 1500" gives name "#D12" and rest
    // "30, 1500", and parseArguments trims each field.
    const size_t space = command.find(' ');
    const std::string_view name = command.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : command.substr(space + 1);
    for (const Command &c : kCommands) {
        if (c.name != name)
            continue;
        const std::optional<Arguments> arguments = parseArguments(rest);
        if (!arguments || arguments->size() != c.arguments)
            return rejected(text);
        const std::optional<std::string> reply = c.handler(settings_, *arguments);
        return reply ? *reply : rejected(text);
    }
    return rejected(text);
}

} // namespace scannersim
