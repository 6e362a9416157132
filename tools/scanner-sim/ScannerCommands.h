// The simulated scanner's configuration protocol: the settings it keeps, the command lines it
// accepts ("#RS", "#SU", "#BR", "#PO", "#D12", "#D34", "#D56", "#DT", "#ST") and the reply
// lines it sends. Settings are reported as "#RS..." lines in the forms lasermon's settings page
// reads back into its controls: "#RSBA,", "#RSAV,", "#RSOT,", "#RSDIS,", "#RSDO1,", "#RSDO2,",
// "#RSDT,". Every command that changes a setting answers with the one report line of that
// setting; a command that is not understood, or a value out of range, answers "#ERR," with the
// line and changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace scannersim {

struct ScannerSettings {
    int baud = 115200;
    int average = 2;      // readings averaged per reported distance
    int outputFormat = 3; // 3: 3-byte packets
    int nearest = 30;     // distance window in cm; outside it the scanner reports 0
    int farthest = 1500;
    int trigStart = 100;  // trigger distance interval in cm
    int trigEnd = 300;
    int do1 = 0;          // output modes 0..3: normally open, normally closed, pulse +, pulse -
    int do2 = 0;
    int pulseTime = 100;  // ms, 10..2000
};

// All report lines, each ended by CR LF: what the scanner answers to "#RS".
std::string reportLines(const ScannerSettings &settings);

class CommandInterpreter {
public:
    explicit CommandInterpreter(ScannerSettings initial = {});

    // Takes bytes received from the line. Lines end at CR or LF (CR LF ends one line); the
    // return value holds the replies to the lines completed by these bytes, empty when none.
    std::string receive(std::string_view bytes);

    // The reply to one command line (without its line end).
    std::string execute(std::string_view line);

    const ScannerSettings &settings() const { return settings_; }

private:
    static constexpr size_t kLongestLine = 200;

    std::string line_;
    bool overlong_ = false; // the current line outgrew kLongestLine and is answered as an error
    ScannerSettings settings_;
};

} // namespace scannersim
