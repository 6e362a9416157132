/*
 * Maps COMn names to device paths: the settings file's Ports entry keyed COMn wins, else a fixed
 * table of ranges gives the path; register and unregister write or remove that entry.
 */
#include "ComPorts.h"

#include "IniFile.h"

namespace {

const QString kSection = QStringLiteral("Ports");

QString keyOf(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

} // namespace

namespace comports {

QString ruleDevice(int number)
{
    struct Range {
        int first, last;
        const char *prefix;
    };
    static const Range ranges[] = {{1, 4, "/dev/ttyS"}, {5, 20, "/dev/ttyUSB"}, {21, 36, "/dev/ttyACM"}};
    for (const Range &r : ranges)
        if (number >= r.first && number <= r.last)
            return QLatin1String(r.prefix) + QString::number(number - r.first);
    // Numbers outside all three ranges (0, 37 and up) get an empty path.
    return QString();
}

QString devicePath(int number, const IniFile &settings)
{
    const QString device = settings.readString(kSection, keyOf(number), QString());
    return device.isEmpty() ? ruleDevice(number) : device;
}

bool registerDevice(int number, const QString &device, IniFile &settings)
{
    return settings.writeString(kSection, keyOf(number), device);
}

bool unregisterDevice(int number, IniFile &settings)
{
    return settings.removeKey(kSection, keyOf(number));
}

} // namespace comports
