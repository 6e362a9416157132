#include "ReplyLineAssembler.h"

void ReplyLineAssembler::add(const uint8_t *bytes, int count, const LineSink &sink)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            if (length_ > 0) {
                line_[length_] = '\0';
                const int length = length_;
                length_ = 0;
                sink(std::string_view(line_, size_t(length)), LineEnd::Complete);
            }
        } else if (b < 32 || b >= 127) {
            length_ = 0;
        } else {
            line_[length_++] = char(b);
            if (length_ == kCapacity) {
                line_[length_] = '\0';
                length_ = 0;
                sink(std::string_view(line_, kCapacity), LineEnd::Overlong);
            }
        }
    }
}

bool showsReplyLine(int length, uint8_t dataFormat)
{
    return length > 3 || (length < 3 && dataFormat == 0);
}
