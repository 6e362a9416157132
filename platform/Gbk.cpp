#include "Gbk.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace {

// One iconv conversion descriptor for one call; closed when the call ends.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts in as far as it can; returns false at an invalid or unmappable sequence, with
    // in and inLeft pointing at it.
    bool convert(char *&in, size_t &inLeft, QByteArray &out)
    {
        char buffer[256];
        while (inLeft > 0) {
            char *dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, int(dst - buffer));
            // E2BIG only means the 256-byte buffer filled, so what was made is kept and the loop
            // goes on with a fresh buffer; any other failure stops with in at the bad sequence.
            if (rc == size_t(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x06) return 2;
    if ((lead >> 4) == 0x0E) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

} // namespace

namespace gbk {

QByteArray encode(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    Converter converter("GBK", "UTF-8");
    char *in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    while (!converter.convert(in, inLeft, out)) {
        out.append('?');
        // Skips the whole UTF-8 character GBK cannot hold, sized from its lead byte (3 bytes for a
        // lead 0xE4); min keeps the step within what is left.
        const size_t skip = std::min<size_t>(inLeft, size_t(utf8SequenceLength(static_cast<unsigned char>(*in))));
        in += skip;
        inLeft -= skip;
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    // iconv needs a non-const char pointer, and bytes is const.
    QByteArray copy = bytes;
    QByteArray utf8;
    utf8.reserve(copy.size() * 3 / 2);
    Converter converter("UTF-8", "GBK");
    char *in = copy.data();
    size_t inLeft = size_t(copy.size());
    while (!converter.convert(in, inLeft, utf8)) {
        utf8.append("\xEF\xBF\xBD");
        // A single byte is stepped over, so a two-byte sequence with a bad second byte gives
        // U+FFFD and that second byte is tried again as a start.
        ++in;
        --inLeft;
    }
    return QString::fromUtf8(utf8);
}

} // namespace gbk
