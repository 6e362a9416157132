// GBK (code page 936) conversion. The programs keep their narrow texts and files in GBK so that
// they stay byte-compatible with the files of the Windows tools they replace.
#pragma once

#include <QByteArray>
#include <QString>

namespace gbk {

// Characters GBK cannot hold become '?'.
QByteArray encode(const QString &text);
// Bytes that are not valid GBK become U+FFFD, one per bad byte.
QString decode(const QByteArray &bytes);

} // namespace gbk
