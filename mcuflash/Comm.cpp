#include "Comm.h"

#include "CommWorker.h"

TComm::TComm(QObject *parent)
    : QObject(parent), worker_(new CommWorker(ReadIntervalTimeout, MaxChunk))
{
    thread_.setObjectName(QStringLiteral("TComm"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &CommWorker::chunkReady, this, &TComm::ReceiveData);
    connect(worker_, &CommWorker::lost, this, &TComm::DeviceLost);
    thread_.start();
}

TComm::~TComm()
{
    StopComm();
    thread_.quit();
    thread_.wait();
}

void TComm::StartComm()
{
    if (open_)
        return;
    QString error;
    CommWorker *worker = worker_;
    const QString name = CommName;
    const int baud = BaudRate;
    QMetaObject::invokeMethod(
        worker_, [&error, worker, name, baud] { error = worker->open(name, baud); },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty())
        throw CommOpenError(QStringLiteral("Cannot open serial port %1: %2").arg(name, error).toLocal8Bit().toStdString());
    open_ = true;
}

void TComm::StopComm()
{
    if (!open_)
        return;
    open_ = false;
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
}

// After the device went away writes fail (and are not counted) until the port is opened again.
// A report that arrives after the port was reopened is out of date and changes nothing.
void TComm::DeviceLost()
{
    bool portOpen = false;
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [&portOpen, worker] { portOpen = worker->isOpen(); },
                              Qt::BlockingQueuedConnection);
    const bool wasOpen = open_;
    open_ = portOpen;
    if (wasOpen && !portOpen)
        emit Lost();
}

bool TComm::WriteCommData(const QByteArray &bytes)
{
    if (!open_ || bytes.isEmpty())
        return false;
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, bytes] { worker->write(bytes); }, Qt::QueuedConnection);
    return true;
}

void TComm::SetWholeChunkTest(bool (*test)(const QByteArray &bytes))
{
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, test] { worker->setWholeTest(test); }, Qt::BlockingQueuedConnection);
}
