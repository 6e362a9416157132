// The sizes of a load of a recorded data file.
#include "HistoryData.h"

namespace historydata {

int LoadCapacity(int capacity, qint64 byteCount)
{
    if (qint64(capacity) * 5 >= byteCount)
        return capacity;
    return int(byteCount / 3 + 1);
}

} // namespace historydata
