#include "Comm.h"

#include "CommWorker.h"

#ifdef Q_OS_UNIX
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

TComm::TComm(QObject *parent)
    : QObject(parent), direct_(std::make_shared<DirectWrite>()),
      worker_(new CommWorker(ReadIntervalTimeout, MaxChunk, direct_))
{
    thread_.setObjectName(QStringLiteral("TComm"));
#ifdef Q_OS_UNIX
    // The reader asks to be scheduled before ordinary threads: an answer of the loader reaches
    // the window without waiting for a busy machine (it runs only briefly between waits).
    // Where the system does not allow it, it runs as an ordinary thread.
    connect(&thread_, &QThread::started, worker_, [] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }, Qt::DirectConnection);
#endif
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
    qint64 done = 0;
#ifdef Q_OS_UNIX
    {
        // The descriptor is non-blocking: a full device takes part of the bytes or none.
        const std::lock_guard<std::mutex> hold(direct_->lock);
        if (direct_->handle >= 0 && direct_->queued == 0) {
            const ssize_t written = ::write(direct_->handle, bytes.constData(), size_t(bytes.size()));
            done = written > 0 ? written : 0;
        }
    }
#endif
    if (done == bytes.size())
        return true;
    const QByteArray rest = bytes.mid(done);
    direct_->queued += rest.size();
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, rest] { worker->write(rest); }, Qt::QueuedConnection);
    return true;
}

void TComm::SetWholeChunkTest(bool (*test)(const QByteArray &bytes))
{
    CommWorker *worker = worker_;
    QMetaObject::invokeMethod(worker_, [worker, test] { worker->setWholeTest(test); }, Qt::BlockingQueuedConnection);
}
