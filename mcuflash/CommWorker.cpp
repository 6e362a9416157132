#include "CommWorker.h"

CommWorker::CommWorker(int idleMs, int maxChunk) : maxChunk_(maxChunk)
{
    idle_.setSingleShot(true);
    idle_.setTimerType(Qt::PreciseTimer);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, this, &CommWorker::finishChunk);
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
    pending_.clear();
    return QString();
}

void CommWorker::close()
{
    if (!port_.isOpen())
        return;
    readAvailable();
    finishChunk();
    port_.close();
}

void CommWorker::write(const QByteArray &bytes)
{
    if (port_.isOpen())
        port_.write(bytes);
}

void CommWorker::readAvailable()
{
    pending_ += port_.readAll();
    while (pending_.size() >= maxChunk_) {
        emit chunkReady(pending_.left(maxChunk_));
        pending_.remove(0, maxChunk_);
    }
    if (!pending_.isEmpty())
        idle_.start();
}

void CommWorker::finishChunk()
{
    idle_.stop();
    if (pending_.isEmpty())
        return;
    emit chunkReady(pending_);
    pending_.clear();
}

void CommWorker::portError(QSerialPort::SerialPortError error)
{
    // A device that went away (an adapter pulled out, the far side of a pseudo terminal hung up)
    // fails reading; it cannot be used any more: hand over what it delivered and close.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (gone && port_.isOpen()) {
        finishChunk();
        port_.close();
        emit lost();
    }
}
