// Reading a recorded data file for a load.
#include "HistoryData.h"

#include <QFile>
#include <QFileInfo>
#include <new>

namespace historydata {

ReadStatus ReadDataFile(const QString &path, QByteArray &bytes)
{
    if (!QFileInfo::exists(path))
        return ReadStatus::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::OpenFailed;
    const qint64 size = file.size();
    if (size > kLargestDataFile)
        return ReadStatus::NoMemory;
    try {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return ReadStatus::NoMemory;
    }
    const qint64 got = file.read(bytes.data(), size);
    if (got < 0)
        return ReadStatus::ReadFailed;
    bytes.truncate(qsizetype(got));
    return ReadStatus::Ok;
}

int LoadCapacity(int capacity, qint64 byteCount)
{
    if (qint64(capacity) * 5 >= byteCount)
        return capacity;
    return int(byteCount / 3 + 1);
}

} // namespace historydata
