// Reads the scanner's report lines ("#RS" followed by a setting's tag) into the setting they
// report and its numbers. The settings page puts the numbers into its controls.
#pragma once

#include <cstdint>
#include <string_view>

struct SettingReport {
    enum Kind {
        None,            // not a report line, or one the page does not show ("#RSRG," and others)
        BaudRate,        // "#RSBA,"  number
        Average,         // "#RSAV,"  number
        OutputFormat,    // "#RSOT,"  number
        PulseTime,       // "#RSDT,"  number
        DistanceRange,   // "#RSDIS," nearest, farthest
        TriggerDistance, // "#RSDO1," start, end
        TriggerType,     // "#RSDO2," DO1 mode, DO2 mode
    };
    Kind kind = None;
    int32_t first = 0;
    int32_t second = 0; // reports of two numbers only
};

// A line (without its line end) is a report when it has at least 6 characters and starts with
// "#RS" and a known tag.
SettingReport parseSettingReport(std::string_view line);

// A number as the scanner's reports write it: decimal digits from position `from` on, spaces
// skipped, up to the first other character or the line's end; no sign; no digit gives 0. The
// accumulator is 32 bits wide and wraps. `stop` receives the position where reading stopped.
int32_t readReportNumber(std::string_view line, size_t from, size_t *stop = nullptr);
