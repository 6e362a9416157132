/*
 * Builds the port list: the system's port names sorted without regard to case, then configured
 * ports not already there, with /dev paths mapped onto the names the system lists.
 */
#include "PortList.h"

#include <QSerialPortInfo>
#include <algorithm>

QStringList SystemSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString ListedPortName(const QString &port, const QStringList &system)
{
    const QString prefix = QStringLiteral("/dev/");
    // A /dev path whose device the system does not list is returned whole.
    if (port.startsWith(prefix) && system.contains(port.mid(prefix.size())))
        return port.mid(prefix.size());
    return port;
}

QStringList MergePortLists(const QStringList &system, const QStringList &configured)
{
    QStringList merged = system;
    for (const QString &port : configured)
        if (!merged.contains(port))
            merged.append(port);
    return merged;
}
