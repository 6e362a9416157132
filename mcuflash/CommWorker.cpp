#include "CommWorker.h"

#include <algorithm>
#include <cmath>

CommWorker::CommWorker(int idleMs, int maxChunk) : chunker_(std::chrono::milliseconds(idleMs), maxChunk)
{
    idle_.setSingleShot(true);
    idle_.setTimerType(Qt::PreciseTimer);
    connect(&idle_, &QTimer::timeout, this, &CommWorker::idleTimeout);
    connect(&port_, &QSerialPort::readyRead, this, &CommWorker::readAvailable);
    connect(&port_, &QSerialPort::errorOccurred, this, &CommWorker::portError);
}

QString CommWorker::open(const QString &name, int baudRate)
{
    port_.setPortName(name);
    port_.setBaudRate(baudRate);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite))
        return port_.errorString();
    // DTR and RTS are held on. Pseudo terminals have no modem lines; failing here is harmless.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clearError();
    chunker_.flush(); // nothing of an earlier opening belongs to this one
    return QString();
}

void CommWorker::close()
{
    if (!port_.isOpen())
        return;
    readAvailable();
    flush();
    port_.close();
}

void CommWorker::write(const QByteArray &bytes)
{
    if (port_.isOpen())
        port_.write(bytes);
}

void CommWorker::readAvailable()
{
    for (const QByteArray &chunk : chunker_.receive(port_.readAll(), IdleChunker::Clock::now()))
        emit chunkReady(chunk);
    watchIdle();
}

void CommWorker::idleTimeout()
{
    if (const std::optional<QByteArray> chunk = chunker_.expire(IdleChunker::Clock::now()))
        emit chunkReady(*chunk);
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
        emit chunkReady(chunk);
}

void CommWorker::portError(QSerialPort::SerialPortError error)
{
    // A device that went away (an adapter pulled out, the far side of a pseudo terminal hung up)
    // fails reading; it cannot be used any more: hand over what it delivered and close.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (gone && port_.isOpen()) {
        flush();
        port_.close();
        emit lost();
    }
}
