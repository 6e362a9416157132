// The byte stream the recording fault tests record: every byte a function of its position, so
// a test can say what any stretch of a recording must hold. It hardly compresses, so packing a
// segment into its archive takes long enough to be caught in the middle.
#pragma once

#include <QByteArray>
#include <cstdint>

inline uint8_t RecordStreamByte(int64_t position)
{
    uint64_t x = uint64_t(position >> 3) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 32;
    return uint8_t(x >> ((position & 7) * 8));
}

inline QByteArray RecordStream(int64_t from, int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(RecordStreamByte(from + i));
    return bytes;
}
