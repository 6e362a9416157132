// Assembles the text lines the scanner sends while the settings page is shown. Printable bytes
// (32..126) collect in a buffer of 101 characters that lives across chunks; CR or LF ends a
// line, any other byte (binary distance packets end with a byte of 128 or above) drops the
// partial line, and a line that reaches 101 characters is handed on by itself as overlong.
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
    char line_[kCapacity + 1] = {};
    int length_ = 0;
};

// Whether a complete reply line goes into the settings page's log: every line longer than 3
// characters; lines of 1 or 2 characters (pieces of binary packets split at a CR or LF byte)
// only while the scanner's output format is 0; a line of exactly 3 characters never.
bool showsReplyLine(int length, uint8_t dataFormat);
