// The text export of decoded distances.
#include "ExportText.h"

#include "DecimalText.h"
#include "Gbk.h"
#include "RecordNames.h"

#include <QFile>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace exporttext {

namespace {

// WriteValues flushes this stack buffer whenever fewer than kLongestLine bytes are left in it.
constexpr int kBufferSize = 65536;

// Appends "%d\r\n" of value.
char *PutLine(char *at, int32_t value)
{
    // Distances in cm have at most four digits.
    at = uint32_t(value) < 10000 ? decimaltext::PutSmall(at, uint32_t(value)) : std::to_chars(at, at + 11, value).ptr;
    // A negative value becomes a large unsigned one and so goes to to_chars. The CR LF is copied
    // over any spare bytes that PutSmall copied past the digits.
    std::memcpy(at, "\r\n", 2);
    return at + 2;
}

} // namespace

QByteArray HeaderBlock()
{
    return gbk::encode(QStringLiteral("\r\n\r\n"
                                      "lasermon 激光雷达点云数据采集分析系统\r\n"
                                      "距离数据导出：每个数据点的距离，单位厘米\r\n"
                                      "格式：GBK 文本，CR LF 换行；数据条数一行，其后每行一个十进制距离值\r\n"
                                      "\r\n\r\n"));
}

bool WriteHead(QIODevice &out, qint64 total)
{
    // The count line follows the header block and is also GBK, with total in decimal.
    const QByteArray head = HeaderBlock() + gbk::encode(QStringLiteral("共 %1 条数据\r\n").arg(total));
    return out.write(head) == head.size();
}

bool WriteValues(QIODevice &out, const LaserNode *nodes, int count)
{
    char buffer[kBufferSize];
    char *at = buffer;
    for (int i = 0; i < count; ++i) {
        // A line takes at most 13 bytes ("-2147483648" and CR LF), and PutSmall's four-byte copy
        // reaches at most 6, so a free space of kLongestLine always holds the next line.
        if (at + kLongestLine > buffer + kBufferSize) {
            if (out.write(buffer, at - buffer) != at - buffer)
                return false;
            at = buffer;
        }
        at = PutLine(at, nodes[i].dist);
    }
    // With count 0 this writes nothing and still succeeds.
    return out.write(buffer, at - buffer) == at - buffer;
}

char *PutValues(char *at, const LaserNode *nodes, int count)
{
    for (int i = 0; i < count; ++i)
        at = PutLine(at, nodes[i].dist);
    return at;
}

bool Write(QIODevice &out, const LaserNode *nodes, int count)
{
    // When the head fails, no values are written.
    return WriteHead(out, count) && WriteValues(out, nodes, count);
}

bool WriteFile(const QString &path, const LaserNode *nodes, int count, QString *error)
{
    // count is the total given in the count line.
    return WriteFile(path, count, [nodes, count](QIODevice &out) { return WriteValues(out, nodes, count); }, error);
}

bool WriteFile(const QString &path, qint64 total, const std::function<bool(QIODevice &)> &writeValues, QString *error)
{
    QFile file(path);
    // The file is unbuffered, so every buffer goes straight to it. Each step runs only if the one
    // before it succeeded.
    const bool done = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
                      && WriteHead(file, total) && writeValues(file) && file.flush();
    // On failure error gets the file's message. It is left untouched on success or when it is
    // null.
    if (!done && error)
        *error = file.errorString();
    return done;
}

QString ExportPath(const QString &chosen)
{
    return recordnames::ChangeExtension(chosen, QStringLiteral(".txt"));
}

} // namespace exporttext
