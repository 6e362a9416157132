// Reading a recorded data file for a load: a raw stream file read whole into memory, and the
// size of node array a load of so many bytes needs.
#pragma once

#include "LaserNode.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace historydata {

// The largest data file a load reads: the decoder takes the length as an int.
constexpr qint64 kLargestDataFile = qint64(INT32_MAX) - 16;

enum class ReadStatus { Ok, Missing, OpenFailed, NoMemory, ReadFailed };

// Reads the whole file at path into bytes.
ReadStatus ReadDataFile(const QString &path, QByteArray &bytes);

// The node capacity for loading byteCount bytes into an array of capacity records: unchanged
// unless the file is more than five times larger than the capacity, then enough records for
// a file made only of 3-byte packets.
int LoadCapacity(int capacity, qint64 byteCount);

} // namespace historydata
