#include "CommWorker.h"

#include <algorithm>
#include <cmath>

// The device a port name stands for, by the rule QSerialPort follows: a path as it is, a bare
// name (ttyUSB0) in /dev.
QString CommWorker::DeviceOf(const QString &name)
{
#ifdef Q_OS_UNIX
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) || name.startsWith(QLatin1String("../")))
        return name;
    return QStringLiteral("/dev/") + name;
#else
    return name;
#endif
}

CommWorker::CommWorker(int idleMs, int maxChunk) : chunker_(std::chrono::milliseconds(idleMs), maxChunk)
{
    idle_.setSingleShot(true);
    idle_.setTimerType(Qt::PreciseTimer);
    connect(&idle_, &QTimer::timeout, this, &CommWorker::idleTimeout);
    connect(&port_, &QSerialPort::readyRead, this, &CommWorker::readAvailable);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommWorker::portError);
    connect(&port_, &QSerialPort::bytesWritten, this, &CommWorker::written);
}

// The hold comes first: a device held by another program is not opened at all, so its line
// settings stay as that program set them.
QString CommWorker::open(const QString &name, int baudRate)
{
    port_.setPortName(name);
    port_.setBaudRate(baudRate);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    const QString held = lock_.Take(DeviceOf(name));
    if (!held.isEmpty())
        return held;
    const QString error = openPort();
    if (!error.isEmpty())
        lock_.Release();
    chunker_.flush(); // nothing of an earlier opening belongs to this one
    return error;
}

QString CommWorker::openPort()
{
    if (!port_.open(QIODevice::ReadWrite))
        return port_.errorString();
    // DTR and RTS are held on. Pseudo terminals have no modem lines; failing here is harmless.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clearError();
    return QString();
}

qsizetype CommWorker::close()
{
    if (!port_.isOpen())
        return 0;
    readAvailable();
    flush();
    // What the line takes now leaves, and is told, before the rest is dropped: what neither the
    // port nor this queue still holds has been written.
    port_.flush();
    const qsizetype dropped = waiting_.size() + port_.bytesToWrite();
    waiting_.clear(); // nothing more is handed to the port
    written(unsent_.size() - dropped);
    unsent_.clear();
    port_.close();
    lock_.Release();
    return dropped;
}

void CommWorker::write(const QByteArray &bytes)
{
    if (!port_.isOpen())
        return;
    unsent_ += bytes;
    waiting_ += bytes;
    feed();
}

// The port holds at most about one slice; the rest waits here.
void CommWorker::feed()
{
    constexpr qsizetype kSlice = 4096;
    while (port_.isOpen() && !waiting_.isEmpty() && port_.bytesToWrite() < kSlice) {
        const QByteArray slice = waiting_.left(kSlice);
        if (port_.write(slice) != slice.size())
            return; // the port failed: its error tells the rest
        waiting_.remove(0, slice.size());
    }
}

// What the port holds already goes out; only what waits here can be dropped.
qsizetype CommWorker::discard()
{
    const qsizetype dropped = waiting_.size();
    unsent_.chop(dropped);
    waiting_.clear();
    return dropped;
}

void CommWorker::written(qint64 count)
{
    const QByteArray bytes = unsent_.left(count);
    unsent_.remove(0, count);
    if (!bytes.isEmpty())
        emit wrote(bytes);
    feed();
}

void CommWorker::arm(const QByteArray &bytes, WholeTest answered)
{
    const QMutexLocker locker(&armLock_);
    armed_ = bytes;
    armedTest_ = answered;
    armedWritten_ = false;
}

bool CommWorker::disarm()
{
    const QMutexLocker locker(&armLock_);
    const bool written = armedWritten_;
    armed_.clear();
    armedTest_ = nullptr;
    armedWritten_ = false;
    return written;
}

void CommWorker::hand(const QByteArray &chunk)
{
    {
        const QMutexLocker locker(&armLock_);
        if (!armed_.isEmpty() && !armedWritten_ && port_.isOpen() && armedTest_(chunk)) {
            write(armed_);
            armedWritten_ = true;
            emit armedQueued(armed_);
        }
    }
    emit chunkReady(chunk);
}

void CommWorker::readAvailable()
{
    for (const QByteArray &chunk : chunker_.receive(port_.readAll(), IdleChunker::Clock::now()))
        hand(chunk);
    if (wholeTest_ && !chunker_.pending().isEmpty() && wholeTest_(chunker_.pending()))
        flush();
    else
        watchIdle();
}

void CommWorker::idleTimeout()
{
    if (const std::optional<QByteArray> chunk = chunker_.expire(IdleChunker::Clock::now()))
        hand(*chunk);
    else
        watchIdle();
}

void CommWorker::watchIdle()
{
    const std::optional<IdleChunker::Clock::time_point> end = chunker_.deadline();
    if (!end) {
        idle_.stop();
        return;
    }
    const std::chrono::duration<double, std::milli> left = *end - IdleChunker::Clock::now();
    idle_.start(std::max(0, int(std::ceil(left.count()))));
}

void CommWorker::flush()
{
    idle_.stop();
    const QByteArray chunk = chunker_.flush();
    if (!chunk.isEmpty())
        hand(chunk);
}

// A device that went away (an adapter pulled out, the far side of a pseudo terminal hung up)
// fails reading; it cannot be used any more: hand over what it delivered and close. A read that
// only found nothing (another reader was quicker, a spurious wake-up) or a write into a full line
// (the port tells both alike) is no loss: the port is opened again on the device still held, so
// that reading goes on, and what it had not written yet goes again, in order.
void CommWorker::portError(QSerialPort::SerialPortError error)
{
    const bool readFailed = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (!readFailed || !port_.isOpen())
        return;
    if (lock_.DeviceGone()) {
        closeLost();
        return;
    }
    flush();
    const qsizetype notWritten = port_.bytesToWrite() + waiting_.size(); // the close drops the port's part
    port_.close();
    if (!openPort().isEmpty()) {
        closeLost();
        return;
    }
    waiting_ = unsent_.right(notWritten);
    written(unsent_.size() - notWritten); // what left before the close is told; the rest is fed again
}

void CommWorker::closeLost()
{
    flush();
    unsent_.clear();
    waiting_.clear();
    if (port_.isOpen())
        port_.close();
    lock_.Release();
    emit lost();
}
