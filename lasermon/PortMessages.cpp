/*
 * Builds the dialog texts for a serial port that fails to open or a port name that was mistyped.
 * OpenFailed names the port, the device and the system's error text, then adds one hint line
 * chosen by error code: from the network table when the device is a network address, and from the
 * local one otherwise. BadPortName tells an out-of-range COM number apart from a malformed name.
 */
#include "PortMessages.h"

#include "ComPorts.h"
#include "NetAddress.h"
#include "SerialDevice.h"

#include <QRegularExpression>
#include <cerrno>

namespace portmessages {

namespace {

// A hint for the reasons a network port (a COM name mapped to tcp://HOST:PORT) fails with.
QString NetworkHintFor(int error)
{
    // Name-lookup errors are asked of netaddress before the errno cases below.
    if (netaddress::IsUnknownHost(error))
        return QStringLiteral("找不到该主机，请检查设置文件 [Ports] 一节中的主机名。");
    if (netaddress::IsLookupForLater(error))
        return QStringLiteral("暂时无法解析主机名，请检查网络后重试。");
    switch (error) {
    case ECONNREFUSED: return QStringLiteral("连接被拒绝：该地址的端口上没有服务器在监听，请检查串口服务器（或 ser2net）及其端口号。");
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH: return QStringLiteral("主机无应答或无法到达，请检查网络连接。");
    // For a network device, EINVAL is read as a malformed address.
    case EINVAL: return QStringLiteral("网络端口的写法应为 tcp://主机:端口（端口 1~65535），例如 COM70=tcp://192.168.1.20:4001。");
    default: return QString();
    }
}

// A hint for the reasons a technician meets most often.
QString HintFor(int error)
{
    switch (error) {
    case EBUSY: return QStringLiteral("串口正被其他程序使用，请先关闭该程序。");
    case ENOENT:
    case ENODEV:
    case ENXIO: return QStringLiteral("设备不存在，请检查连接或选择其他串口。");
    case EACCES:
    case EPERM: return QStringLiteral("没有使用该设备的权限（可将用户加入 dialout 组）。");
    default: return QString();
    }
}

} // namespace

QString OpenFailed(int port, const QString &device, int error)
{
    QString text = QStringLiteral("Open Serial Port Failed!\n\n");
    // With no device mapped there is no error to report, only how to add the mapping.
    if (device.isEmpty()) {
        return text + QStringLiteral("COM%1 没有对应的设备，请在设置文件的 [Ports] 一节中指定，例如 COM%1=/dev/ttyUSB0。")
                          .arg(port);
    }
    text += QStringLiteral("串口：COM%1\n设备：%2\n原因：%3").arg(port).arg(device,
                                                                      QString::fromLocal8Bit(SerialDevice::errorText(error)));
    const QString hint = netaddress::IsNetwork(device) ? NetworkHintFor(error) : HintFor(error);
    // An empty hint adds no trailing newline.
    return hint.isEmpty() ? text : text + QLatin1Char('\n') + hint;
}

QString BadPortName(const QString &text)
{
    // Built once; matches COM in any letter case followed by digits only.
    static const QRegularExpression numbered(QStringLiteral("^[Cc][Oo][Mm]([0-9]+)$"));
    const QRegularExpressionMatch match = numbered.match(text);
    const QString range = QStringLiteral("COM%1 ~ COM%2").arg(comports::kFirst).arg(comports::kLast);
    if (match.hasMatch())
        return QStringLiteral("串口输入有误!\n\n%1 不在有效范围内，有效范围：%2").arg(text, range);
    return QStringLiteral("串口输入有误!\n\n请输入 COM 加端口号，例如 COM3（有效范围：%1）").arg(range);
}

} // namespace portmessages
