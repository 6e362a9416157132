/*
 * Keeps the serial port in a CommWorker moved into the component's own QThread, so the owner's
 * thread never touches the QSerialPort. Opening, closing, discarding and asking whether the port
 * is still open block until the worker has answered; writes are posted without waiting. The
 * owner's side keeps open_ and queued_: queued_ grows with each write and each armed send, shrinks
 * as the worker reports bytes gone, and is reset on close, discard or loss. The constructor starts
 * the thread, and the destructor closes the port before quitting and waiting for it.
 */
#include "Comm.h"

#include "CommWorker.h"

#include <algorithm>

TComm::TComm(QObject *parent)
    : QObject(parent), worker_(new CommWorker(ReadIntervalTimeout, MaxChunk))
{
    thread_.setObjectName(QStringLiteral("TComm"));
    // After moveToThread the lambdas posted with invokeMethod run in thread_, so every port call
    // happens there.
    worker_->moveToThread(&thread_);
    // The worker is deleted by its own thread as it finishes, which the destructor's quit and wait
    // bring about.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Armed bytes are queued by the worker without passing WriteCommData, so they are counted here
    // to keep Queued right.
    connect(worker_, &CommWorker::armedQueued, this, [this](const QByteArray &bytes) {
        queued_ += bytes.size();
        emit ArmedQueued(bytes);
    });
    connect(worker_, &CommWorker::chunkReady, this, &TComm::ReceiveData);
    connect(worker_, &CommWorker::lost, this, &TComm::DeviceLost);
    // Bytes written before the port closed may be told after it: they left all the same.
    connect(worker_, &CommWorker::wrote, this, [this](const QByteArray &bytes) {
        // Clamped at zero: after StopComm, DiscardQueued or a loss reset the count, reports of
        // bytes that left earlier would otherwise drive it below zero.
        queued_ = std::max<qsizetype>(0, queued_ - bytes.size());
        emit Written(bytes);
    });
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
    // Blocking, so error, captured by reference, is still alive when the worker assigns it; name
    // and baud are copied first, so the lambda reads no member of this from the other thread.
    QMetaObject::invokeMethod(
        worker_, [&error, worker, name, baud] { error = worker->open(name, baud); },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty())
        throw CommOpenError(QStringLiteral("Cannot open serial port %1: %2").arg(name, error).toLocal8Bit().toStdString());
    open_ = true;
}

qsizetype TComm::StopComm()
{
    if (!open_)
        return 0;
    // Cleared before the worker closes, so WriteCommData and Arm refuse bytes from here on.
    open_ = false;
    qsizetype dropped = 0;
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, &dropped] { dropped = worker->close(); }, Qt::BlockingQueuedConnection);
    queued_ = 0;
    return dropped;
}

qsizetype TComm::DiscardQueued()
{
    qsizetype dropped = 0;
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, &dropped] { dropped = worker->discard(); }, Qt::BlockingQueuedConnection);
    queued_ = 0;
    return dropped;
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
    // Taken from the worker, so a report arriving after StartComm opened the port again leaves
    // open_ true and raises nothing.
    open_ = portOpen;
    if (wasOpen && !portOpen) {
        queued_ = 0;
        emit Lost();
    }
}

bool TComm::WriteCommData(const QByteArray &bytes)
{
    if (!open_ || bytes.isEmpty())
        return false;
    CommWorker *worker = worker_;
    // Not blocking: the call returns at once, and bytes is captured by value, so the caller may
    // change its array afterwards.
    QMetaObject::invokeMethod(worker_, [worker, bytes] { worker->write(bytes); }, Qt::QueuedConnection);
    queued_ += bytes.size();
    return true;
}

bool TComm::Arm(const QByteArray &bytes, bool (*answered)(const QByteArray &chunk))
{
    if (!open_ || bytes.isEmpty())
        return false;
    // Called directly from the owner's thread; the worker guards the armed fields with its mutex.
    worker_->arm(bytes, answered);
    return true;
}

bool TComm::Disarm()
{
    return worker_->disarm();
}

void TComm::SetWholeChunkTest(bool (*test)(const QByteArray &bytes))
{
    CommWorker *worker = worker_;
    // Blocking, so the test is in place for every chunk received after this returns.
    QMetaObject::invokeMethod(worker_, [worker, test] { worker->setWholeTest(test); }, Qt::BlockingQueuedConnection);
}
