// What a PORT on laserflash's command line stands for: the name of an entry of mcuflash's
// settings file (section [Ports], as the window lists it), a COM name by the platform's rule, a
// device path, or a device name under /dev as the window lists the system's ports.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class IniFile;

namespace laserflash {

struct ResolvedPort {
    QString name;   // as typed, for every line about it
    QString device; // the path to open
};

// The devices of the ports, in order; an error text (naming the port) for a port that names no
// device, or for two ports that name the same one.
struct PortResolution {
    std::optional<QList<ResolvedPort>> ports;
    QString error;
};
PortResolution ResolvePorts(const QStringList &ports, const IniFile &settings);

} // namespace laserflash
