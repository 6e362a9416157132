// The packet decode tool's reading of a typed packet, on any text: the bytes read from their
// character positions and, when they read, the explanation of a 3- and a 4-byte packet.
#include "PacketExplain.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace packetexplain;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const int count : {3, 4}) {
        const auto bytes = readBytes(text, count);
        if (!bytes)
            continue;
        if (int(bytes->size()) != count || text.size() < minimumChars(count))
            std::abort();
        const std::vector<uint8_t> &b = *bytes;
        const QStringList lines = count == 3 ? explainThreeBytes(b[0], b[1], b[2]) : explainFourBytes(b[0], b[1], b[2], b[3]);
        if (lines.isEmpty())
            std::abort();
    }
    return 0;
}
