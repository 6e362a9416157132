/*
 * Opens a serial device with a write timeout, 8N1 line settings at the given rate and a purge,
 * then watches its descriptor with a socket notifier. On each wake-up readAvailable drains every
 * waiting byte and emits them as one received signal. A read or write error, or a hang-up, goes
 * through fail, which closes the line before emitting lost.
 */
#include "BoardLine.h"

#include "DeviceWait.h"
#include "PortOpenFailure.h"

#include <cerrno>

namespace laserflash {

namespace {

// A write that makes no progress for this long fails, and the line is then reported lost.
constexpr int kWriteTimeoutMs = 2000;

QString systemText(int error)
{
    return QString::fromStdString(SerialDevice::errorText(error));
}

} // namespace

BoardLine::BoardLine(QObject *parent) : QObject(parent) {}

BoardLine::~BoardLine()
{
    close();
}

QString BoardLine::open(const QString &device, int baudRate)
{
    if (!device_.open(device.toStdString()) || !device_.setWriteTimeout(kWriteTimeoutMs) || !device_.readLineState()
        || !device_.applyLineSettings({baudRate, 'N', 8, 1}) || !device_.purge()) {
        // errno is taken before close, which could change it.
        const int error = errno;
        device_.close();
        return QStringLiteral("cannot open %1: %2").arg(device, portopen::PortOpenFailure(device, error));
    }
    rate_ = baudRate;
    notifier_ = std::make_unique<QSocketNotifier>(device_.fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &BoardLine::readAvailable);
    return QString();
}

void BoardLine::close()
{
    // The notifier goes first, so it never watches a descriptor that has already been closed.
    notifier_.reset();
    device_.close();
}

bool BoardLine::write(const QByteArray &bytes)
{
    if (!device_.isOpen())
        return false;
    if (device_.write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())) == bytes.size())
        return true;
    fail(QStringLiteral("write failed: %1").arg(systemText(errno)));
    return false;
}

bool BoardLine::setRate(int baudRate)
{
    if (!device_.isOpen() || !device_.applyLineSettings({baudRate, 'N', 8, 1}))
        return false;
    rate_ = baudRate;
    return true;
}

void BoardLine::readAvailable()
{
    uint8_t buffer[4096];
    QByteArray bytes;
    for (;;) {
        // Reads until the device returns 0, so four reads of 4096, 4096, 4096 and 100 bytes go out
        // as one 12388-byte signal.
        const int n = device_.read(buffer, int(sizeof buffer));
        if (n < 0) {
            fail(QStringLiteral("read failed: %1").arg(systemText(errno)));
            return;
        }
        if (n == 0)
            break;
        bytes.append(reinterpret_cast<const char *>(buffer), n);
    }
    // A wake-up with no bytes means either nothing arrived or the device hung up; only the hang-up
    // fails the line.
    if (!bytes.isEmpty())
        emit received(bytes);
    else if (hungUp())
        fail(QStringLiteral("the device went away"));
}

// Readable with nothing to read, because the device hung up (an adapter pulled out)?
bool BoardLine::hungUp() const
{
    return devicewait::HungUp(device_.fd());
}

void BoardLine::fail(const QString &reason)
{
    close();
    emit lost(reason);
}

} // namespace laserflash
