/*
 * Turns each typed PORT into a device path. The whole list is refused at the first port that names
 * no device or that names the device of an earlier port. deviceOf tries, in order: an entry of the
 * [Ports] section of the settings whose key matches in any case, then a COM name mapped by
 * comports::ruleDevice, and last the text itself as a path or a name under /dev.
 */
#include "PortNames.h"

#include "ComPorts.h"
#include "IniFile.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace laserflash {

namespace {

const QString kPorts = QStringLiteral("Ports");

// A device name as the system lists it (ttyUSB0) stands for its path under /dev.
QString devicePathOf(const QString &name)
{
    // Any text with a slash is taken as a path. Without one, ttyUSB0 becomes /dev/ttyUSB0, and so
    // does a settings value.
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// The settings file's entry of that name (any case), if it has one.
QString configuredDevice(const QString &port, const IniFile &settings)
{
    for (const QString &key : settings.keys(kPorts))
        if (key.compare(port, Qt::CaseInsensitive) == 0)
            return settings.readString(kPorts, key, QString()).trimmed();
    return QString();
}

int comNumber(const QString &port)
{
    // COM with one or two digits in any case. "com5" gives 5, while "COM123" or "COM" gives 0 and
    // falls through to the path rule.
    static const QRegularExpression form(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,2})$"));
    const QRegularExpressionMatch match = form.match(port);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The device of one port, or an empty text when it names none.
QString deviceOf(const QString &port, const IniFile &settings)
{
    const QString configured = configuredDevice(port, settings);
    if (!configured.isEmpty())
        return devicePathOf(configured);
    const int com = comNumber(port);
    if (com > 0)
        return comports::ruleDevice(com);
    // devicePathOf never returns an empty text, so an empty device can only come from the COM
    // rule.
    return devicePathOf(port);
}

} // namespace

PortResolution ResolvePorts(const QStringList &ports, const IniFile &settings)
{
    QList<ResolvedPort> resolved;
    for (const QString &port : ports) {
        const QString device = deviceOf(port, settings);
        if (device.isEmpty()) {
            const QString file = settings.path().isEmpty()
                                     ? QStringLiteral("no mcuflash settings file found; --settings names one")
                                     : QStringLiteral("not in [Ports] of %1").arg(settings.path());
            return {std::nullopt, QStringLiteral("%1 names no device (%2, and no device by the COM rule)").arg(port, file)};
        }
        // canonicalFilePath is empty for a path that does not exist, and then only the plain paths
        // are compared. For existing paths, a symlink and its target count as one device.
        const QString canonical = QFileInfo(device).canonicalFilePath();
        for (const ResolvedPort &other : resolved)
            if (other.device == device
                || (!canonical.isEmpty() && QFileInfo(other.device).canonicalFilePath() == canonical))
                return {std::nullopt, QStringLiteral("%1 and %2 are the same device %3").arg(other.name, port, device)};
        resolved.append({port, device});
    }
    return {resolved, QString()};
}

} // namespace laserflash
