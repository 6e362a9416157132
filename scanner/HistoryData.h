// The sizes of a load of a recorded data file: the largest file a load reads, and the size of the
// node store a load of so many bytes needs.
#pragma once

#include <QtGlobal>
#include <cstdint>

namespace historydata {

// The largest data file a load reads: the decoder takes the length as an int.
constexpr qint64 kLargestDataFile = qint64(INT32_MAX) - 16;

// The node capacity for loading byteCount bytes into an array of capacity records: unchanged
// unless the file is more than five times larger than the capacity, then enough records for
// a file made only of 3-byte packets.
int LoadCapacity(int capacity, qint64 byteCount);

} // namespace historydata
