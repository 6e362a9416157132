/*
 * Records line traffic in a stamped ComLog file: Open replaces any earlier file, and Add writes
 * each non-empty block as one time-stamped hexadecimal line, and nothing while no file is open.
 */
#include "TrafficLog.h"

#include "HexText.h"
#include "TerminalText.h"

QString TrafficLog::Open(const QString &folder, const QDateTime &time)
{
    Close();
    if (!CreateStampedFile(file_, folder, QStringLiteral("ComLog"), time))
        return file_.errorString();
    return QString();
}

void TrafficLog::Close()
{
    if (file_.isOpen())
        file_.close();
}

// Each line goes to the file at once, so a crash loses nothing already recorded.
void TrafficLog::Add(const QDateTime &at, const char *direction, const QByteArray &bytes)
{
    if (!file_.isOpen() || bytes.isEmpty())
        return;
    const QString line = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + QLatin1String(direction)
                         + QStringLiteral(": ") + BytesToHex(bytes) + QStringLiteral("\r\n");
    // Digits, blanks and the direction are all Latin-1, so the conversion loses nothing.
    file_.write(line.toLatin1());
    file_.flush();
}
