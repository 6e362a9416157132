// The send area's hexadecimal text read into bytes, on any text (the input as UTF-8 and as
// UTF-16), and the round trip of the bytes through their hexadecimal form.
#include "HexText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (HexToBytes(utf8).size() > utf8.size())
        std::abort();
    const QString utf16(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    if (HexToBytes(utf16).size() > utf16.size())
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (HexToBytes(BytesToHex(bytes)) != bytes)
        std::abort();
    return 0;
}
