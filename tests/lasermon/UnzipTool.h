// The system's unzip program as an independent reader of the archives the tests make: lists
// entries, extracts one to memory and tests an archive's integrity.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace unziptool {

// The entry names, in archive order.
QStringList List(const QString &archive);
// The size of every entry, in archive order.
QList<qint64> Sizes(const QString &archive);
// The bytes of all entries one after the other, in archive order.
QByteArray All(const QString &archive);
// The bytes of one entry.
QByteArray Entry(const QString &archive, const QString &name);
// True when "unzip -t" finds every entry intact.
bool Test(const QString &archive);

} // namespace unziptool
