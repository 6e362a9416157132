// The text export of decoded distances: a GBK text with CR LF lines, a fixed header block, the
// count line "共 N 条数据" and one decimal distance per node. Shared by lasermon's menu item
// and the laserexport program, so both write the same bytes.
#pragma once

#include "LaserNode.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace exporttext {

// The fixed header: two empty lines, three lines on the program and the file, two empty lines.
QByteArray HeaderBlock();
// Writes the header, the count line and count value lines to out, through a buffer of a few
// dozen kilobytes (the bytes are those of writing line by line); false when a write fails.
bool Write(QIODevice &out, const LaserNode *nodes, int count);
// The same file in pieces, for nodes that are decoded part by part: the header block with the
// count line for total nodes, then the value lines of each part in turn.
bool WriteHead(QIODevice &out, qint64 total);
bool WriteValues(QIODevice &out, const LaserNode *nodes, int count);
// The value lines of count nodes written at at, which has room for count * kLongestLine bytes;
// returns the end of what was written.
char *PutValues(char *at, const LaserNode *nodes, int count);
constexpr int kLongestLine = 16; // "-2147483648\r\n" and more
// Writes the export file at path, replacing any file there; false (with error set) when the
// file cannot be created or written.
bool WriteFile(const QString &path, const LaserNode *nodes, int count, QString *error = nullptr);
// The same for total nodes whose value lines writeValues writes (with WriteValues, part by part).
bool WriteFile(const QString &path, qint64 total, const std::function<bool(QIODevice &)> &writeValues,
               QString *error = nullptr);

// The export file's name for a chosen name: its extension replaced by ".txt".
QString ExportPath(const QString &chosen);

} // namespace exporttext
