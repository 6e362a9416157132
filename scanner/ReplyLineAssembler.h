// Assembles the text lines the scanner sends while the settings page is shown. Printable bytes
// (32..126) collect in a buffer of 101 characters that lives across chunks; CR or LF ends a
// line, any other byte (binary distance packets end with a byte of 128 or above) drops the
// partial line, and a line that reaches 101 characters is handed on by itself as overlong.
//
// A report line starts at its "#RS": characters before a "#RS" are dropped. Every command sent
// makes the serial channel purge the driver's input, which can cut off the end of a packet or
// of a "#CART" record whose first, printable bytes were already read; without this rule those
// bytes would stay in front of the reply ("p#RSBA,115200") and the report would not be read.
// Binary packets cannot form "#RS": at most two of a packet's bytes are printable.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class ReplyLineAssembler {
public:
    static constexpr int kCapacity = 101;

    enum class LineEnd {
        Complete, // ended by CR or LF
        Overlong, // filled the buffer; what follows starts a new line
    };
    // Receives each line as it ends; the view is valid during the call only.
    using LineSink = std::function<void(std::string_view line, LineEnd end)>;

    void add(const uint8_t *bytes, int count, const LineSink &sink);
    int pending() const { return length_; }

private:
    // When the line now ends in "#RS", the report starts there.
    void DropWhatPrecedesAReport();

    char line_[kCapacity + 1] = {};
    int length_ = 0;
};

// Whether a complete reply line goes into the settings page's log: every line longer than 3
// characters; lines of 1 or 2 characters (pieces of binary packets split at a CR or LF byte)
// only while the scanner's output format is 0; a line of exactly 3 characters never.
bool showsReplyLine(int length, uint8_t dataFormat);
