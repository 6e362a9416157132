/*
 * Reads the loader codes and the extra port names from the settings file, falling back to the
 * defaults built into LoaderCodes.
 */
#include "McuSettings.h"

#include "HexText.h"
#include "IniFile.h"

namespace {

const QString kPorts = QStringLiteral("Ports");
const QString kLoader = QStringLiteral("Loader");

// The bytes of a hexadecimal value, or the default when they are not exactly `size` bytes.
QByteArray readCode(const IniFile &settings, const QString &key, const QByteArray &defaultValue)
{
    const QByteArray code = HexToBytes(settings.readString(kLoader, key, QString()));
    // The default's size sets the byte count required: 4 for UnlockCode, 1 for ReadEnableCode. Any
    // other count keeps the default.
    return code.size() == defaultValue.size() ? code : defaultValue;
}

} // namespace

LoaderCodes ReadLoaderCodes(const IniFile &settings)
{
    LoaderCodes codes;
    codes.UnlockCode = readCode(settings, QStringLiteral("UnlockCode"), codes.UnlockCode);
    // Indexing [0] is safe because readCode returns exactly one byte here.
    codes.ReadEnableCode = uint8_t(
        readCode(settings, QStringLiteral("ReadEnableCode"), QByteArray(1, char(codes.ReadEnableCode)))[0]);
    return codes;
}

QStringList ReadConfiguredPorts(const IniFile &settings)
{
    QStringList ports;
    for (const QString &key : settings.keys(kPorts)) {
        const QString port = settings.readString(kPorts, key, QString()).trimmed();
        // Values are trimmed and the keys ignored. A repeated value keeps the position of its
        // first occurrence.
        if (!port.isEmpty() && !ports.contains(port))
            ports.append(port);
    }
    return ports;
}
