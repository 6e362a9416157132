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

QStringList MergePortLists(const QStringList &system, const QStringList &configured)
{
    QStringList merged = system;
    for (const QString &port : configured)
        if (!merged.contains(port))
            merged.append(port);
    return merged;
}
