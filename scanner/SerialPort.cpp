#include "SerialPort.h"

#include "ComPorts.h"
#include "DeviceWait.h"
#include "IniFile.h"
#include "ThreadPriority.h"
#include "Tick.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <system_error>

namespace {

constexpr int kCommTimeoutMs = 1000; // how long a write may wait for a device that takes nothing
// Most bytes one read takes from the driver: what it holds, up to this. About 30 ms of the
// fastest line, more than a USB adapter or a UART's driver hands over at once, so a burst is
// mostly one read.
constexpr int kReadPiece = 4096;
constexpr auto kBurstLimit = std::chrono::milliseconds(500);
// After taking what the driver holds, the monitor lets the line gather this long before it looks
// again, so a busy line costs a wake and a read every few ms instead of one for every few bytes
// the driver hands over, while the first bytes after a quiet line are taken at once. It is well
// below the time in which the driver's few KiB fill at the fastest rate (about 30 ms at
// 1,382,400 baud), and a stop or a send cuts it short.
constexpr std::chrono::nanoseconds kGather = std::chrono::milliseconds(10);

// The notifications sent after each comm event, in this order, for the classes of the mask.
struct Notification {
    uint32_t eventClass;
    QEvent::Type type;
};
const Notification kNotifications[] = {
    {EV_CTS, WM_COMM_CTS_DETECTED},   {EV_BREAK, WM_COMM_BREAK_DETECTED},
    {EV_ERR, WM_COMM_ERR_DETECTED},   {EV_RING, WM_COMM_RING_DETECTED},
    {EV_RXFLAG, WM_COMM_RXFLAG_DETECTED},
};
constexpr uint32_t kNotifiedClasses = EV_CTS | EV_BREAK | EV_ERR | EV_RING | EV_RXFLAG;

// Creates the event, or clears it if it exists; false if none can be had.
bool prepareEvent(std::unique_ptr<ManualEvent> &event)
{
    if (event)
        event->reset();
    else
        event = std::make_unique<ManualEvent>();
    return event->isValid();
}

} // namespace

TSerialPort::TSerialPort(QString settingsPath, ChannelErrorSink &errors)
    : m_settingsPath(std::move(settingsPath)), m_errors(errors), m_hComm(std::make_unique<SerialDevice>())
{
}

TSerialPort::~TSerialPort()
{
    StopMonitor();
}

bool TSerialPort::OpenPort(QObject *pPortOwner, int portnr, int Baud, char Parity, int DataBits, int StopBits,
                           uint32_t EventMask, int SendBufferSize)
{
    m_nOpenError = EINVAL;
    if (portnr < 1 || portnr > 99)
        return false;
    return OpenDevice(pPortOwner, portnr, comports::devicePath(portnr, IniFile(m_settingsPath)), Baud, Parity, DataBits,
                      StopBits, EventMask, SendBufferSize);
}

bool TSerialPort::OpenDevice(QObject *pPortOwner, int portnr, const QString &device, int Baud, char Parity,
                             int DataBits, int StopBits, uint32_t EventMask, int SendBufferSize)
{
    m_nOpenError = EINVAL;
    if (!pPortOwner || device.isEmpty())
        return false;
    StopMonitor(); // a reopen ends the running monitor first
    {
        // A reopen of the same device must not find it still held by this channel.
        std::lock_guard<std::mutex> guard(m_lock);
        m_hComm->close();
    }
    m_devicePath = device;
    const std::string address = QFile::encodeName(device).toStdString();
    std::unique_ptr<LinePort> line = LinePort::ForAddress(address);
    if (!line->open(address)) {
        m_nOpenError = errno;
        return false;
    }
    return OpenLine(pPortOwner, portnr, device, std::move(line), Baud, Parity, DataBits, StopBits, EventMask,
                    SendBufferSize);
}

bool TSerialPort::OpenLine(QObject *pPortOwner, int portnr, const QString &address, std::unique_ptr<LinePort> line,
                           int Baud, char Parity, int DataBits, int StopBits, uint32_t EventMask, int SendBufferSize)
{
    m_nOpenError = EINVAL;
    if (!pPortOwner || !line || !line->isOpen())
        return false;
    StopMonitor(); // a reopen ends the running monitor first
    if (!prepareEvent(m_hStopEvent) || !prepareEvent(m_hSendEvent))
        return false;

    m_hOwnerWnd = pPortOwner;
    m_nSendBufSize = std::max(SendBufferSize, 0);
    m_pSendBuf = std::make_unique<uint8_t[]>(size_t(m_nSendBufSize));
    m_nSendLen = 0;
    if (!m_pRing)
        m_pRing = std::make_unique<uint8_t[]>(RingSize);
    m_nPort = portnr;
    m_dwEventMask = EventMask;

    m_devicePath = address;
    const QString settingsText =
        QString::asprintf("baud=%d parity=%c data=%d stop=%d", Baud, Parity, DataBits, StopBits);
    const char *failedStep = nullptr;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hComm = std::move(line);
        m_nOpenError = 0;
        failedStep = ConfigurePort(settingsText, error);
        m_hComm->purge();
    }
    // Reported outside the lock: the message box runs a nested event loop.
    if (failedStep)
        ReportError(failedStep, error);
    return true;
}

const char *TSerialPort::ConfigurePort(const QString &settingsText, int &error)
{
    const std::string text = settingsText.toStdString();
    const std::pair<const char *, std::function<bool()>> steps[] = {
        {"SetCommTimeouts()", [&] { return m_hComm->setWriteTimeout(kCommTimeoutMs); }},
        {"SetCommMask()",
         [&] {
             if ((m_dwEventMask & ~EV_ALL) == 0)
                 return true;
             errno = EINVAL; // a class the comm API does not have
             return false;
         }},
        {"GetCommState()", [&] { return m_hComm->readLineState(); }},
        {"BuildCommDCB()", [&] { return SerialDevice::parseSettings(text, m_dcb); }},
        {"SetCommState()", [&] { return m_hComm->applyLineSettings(m_dcb); }},
    };
    for (const auto &[name, step] : steps) {
        if (!step()) {
            error = errno;
            return name;
        }
    }
    return nullptr;
}

bool TSerialPort::StartMonitor()
{
    if (m_hMonitor.joinable())
        return true;
    if (!m_hComm->isOpen())
        return false;
    {
        // Input that came before the monitor runs is discarded here rather than on the new
        // thread, so nothing that arrives after this call returns is lost to the purge.
        std::lock_guard<std::mutex> guard(m_lock);
        m_hComm->purge();
    }
    m_bMonitorAlive = true;
    try {
        m_hMonitor = std::thread(&TSerialPort::MonitorThread, this);
    } catch (const std::system_error &e) {
        m_bMonitorAlive = false;
        ReportError("Create Thread Error", e.code().value());
        return false;
    }
    return true;
}

void TSerialPort::StopMonitor()
{
    if (!m_hMonitor.joinable())
        return;
    // Deliver the owner's posted events while waiting, when on its thread (otherwise the owner's
    // own loop delivers them): notifications and a loss report still on their way.
    const bool pump = QThread::currentThread() == m_hOwnerWnd->thread();
    do {
        m_hStopEvent->set();
        if (pump)
            QCoreApplication::sendPostedEvents(m_hOwnerWnd);
        if (m_bMonitorAlive)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (m_bMonitorAlive);
    m_hMonitor.join();
}

namespace {

// A serial line without flow control overruns when its few KiB of driver buffer are not read in
// time (about 30 ms at 1,382,400 baud), whatever else the machine is doing: the monitor thread
// asks to be scheduled before ordinary threads. It only ever runs briefly between waits. Where
// the system does not allow it (no privilege), it runs as an ordinary thread.
void PreferMonitorThread()
{
    threadpriority::PreferThisThread();
}

} // namespace

void TSerialPort::MonitorThread()
{
    PreferMonitorThread();
    bool watchDevice = true; // false after a hang-up: the device then stays readable for ever
    const bool deviceInput = (m_dwEventMask & EV_RXCHAR) != 0;
    for (;;) {
        if (m_beforeWait)
            m_beforeWait();
        devicewait::Watch waits[3];
        waits[0].handle = m_hStopEvent->fd();
        waits[1].handle = m_hSendEvent->fd();
        waits[2].handle = watchDevice ? m_hComm->fd() : -1;
        waits[2].forInput = deviceInput;
        if (devicewait::Wait(waits, 3) < 0)
            continue; // interrupted
        if (waits[0].woke())
            break;
        if (waits[1].woke()) {
            TransmitPending();
        } else if (waits[2].hungUp) {
            // What the device still delivers comes first; its read errors are the hang-up itself.
            if (waits[2].readable)
                ReceivePending(false);
            watchDevice = false;
            ReportLost();
        } else if (waits[2].readable) {
            ReceivePending();
            SendNotifications();
            if (LetTheLineGather()) {
                // A send cut the wait short: what came before it is taken before the send's purge.
                ReceivePending();
                SendNotifications();
            }
        }
    }
    m_bMonitorAlive = false;
}

bool TSerialPort::LetTheLineGather()
{
    devicewait::Watch waits[2];
    waits[0].handle = m_hStopEvent->fd();
    waits[1].handle = m_hSendEvent->fd();
    devicewait::Wait(waits, 2, kGather);
    return m_hSendEvent->isSet() && !m_hStopEvent->isSet();
}

void TSerialPort::ReceivePending(bool reportErrors)
{
    // Woken because the driver holds bytes. A read that returns less than a whole piece has
    // emptied the driver's queue, which ends the burst as an empty queue would; asking for the
    // queue's size before every read would only cost a system call per piece.
    const auto start = std::chrono::steady_clock::now();
    uint8_t piece[kReadPiece];
    for (;;) {
        if (m_hStopEvent->isSet() || std::chrono::steady_clock::now() - start > kBurstLimit)
            return;
        int n = 0;
        int error = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            n = m_hComm->read(piece, kReadPiece);
            error = errno;
        }
        if (n < 0) {
            if (reportErrors)
                ReportError("ReadFile()", error);
            return;
        }
        // Counted after the bytes are in the ring, so a count seen includes readable bytes.
        RingPut(piece, n);
        m_nRxTotal.fetch_add(n, std::memory_order_release);
        if (n < kReadPiece)
            return;
    }
}

void TSerialPort::TransmitPending()
{
    int error = 0;
    {
        // The event is cleared under the lock, so a SendBytes either lands before this send
        // (and goes out with it) or after it (and sets the event again): none is sent twice.
        std::lock_guard<std::mutex> guard(m_lock);
        m_hSendEvent->reset();
        m_hComm->purge();
        if (m_hComm->write(m_pSendBuf.get(), m_nSendLen) < 0)
            error = errno;
    }
    if (error != 0)
        ReportError("WriteFile()", error);
}

void TSerialPort::SendNotifications()
{
    // Posted, never waited for: a window busy for seconds costs ring space, not reading. While
    // one batch waits for the owner's thread, later comm events are folded into it. An owner that
    // asked for none of them is not woken at all.
    if ((m_dwEventMask & kNotifiedClasses) == 0 || m_notificationPending->exchange(true, std::memory_order_acq_rel))
        return;
    QObject *owner = m_hOwnerWnd;
    QMetaObject::invokeMethod(
        owner,
        [owner, port = m_nPort, mask = m_dwEventMask, pending = m_notificationPending] {
            pending->store(false, std::memory_order_release);
            for (const Notification &n : kNotifications) {
                if (mask & n.eventClass) {
                    CommNotification notification(n.type, port);
                    QCoreApplication::sendEvent(owner, &notification);
                }
            }
        },
        Qt::QueuedConnection);
}

void TSerialPort::ReportLost()
{
    DeviceState present = DeviceState::Present;
    if (!m_nDeviceState.compare_exchange_strong(present, DeviceState::Lost, std::memory_order_acq_rel))
        return; // being shut down: nobody needs to hear of it
    if (!m_lostSink) {
        ReportError("WaitCommEvent()", EIO);
        return;
    }
    // Queued behind everything the monitor handed over before, on the owner's thread.
    QMetaObject::invokeMethod(m_hOwnerWnd, m_lostSink, Qt::QueuedConnection);
}

void TSerialPort::RingPut(const uint8_t *Data, int Count)
{
    const int write = m_nRingWrite.load(std::memory_order_relaxed);
    const int read = m_nRingRead.load(std::memory_order_acquire);
    const int room = (read - write - 1 + RingSize) % RingSize; // one slot stays free
    const int n = std::min(Count, room); // when full, the rest of this piece is dropped
    const int first = std::min(n, RingSize - write); // up to the end of the ring, then from slot 0
    std::memcpy(m_pRing.get() + write, Data, size_t(first));
    std::memcpy(m_pRing.get(), Data + first, size_t(n - first));
    if (n > 0)
        RecordArrival(n); // before the bytes can be read: every byte read has its time
    m_nRingWrite.store((write + n) % RingSize, std::memory_order_release);
}

void TSerialPort::RecordArrival(int Count)
{
    const uint32_t now = tick::now();
    std::lock_guard<std::mutex> guard(m_arrivalLock);
    m_nRingPut += Count;
    if (m_arrivals.size() == kArrivals)
        m_arrivals.pop_front(); // its bytes take the next piece's time
    m_arrivals.push_back({m_nRingPut, now});
}

void TSerialPort::TakeArrival(int Count)
{
    m_nRingTaken += Count;
    std::lock_guard<std::mutex> guard(m_arrivalLock);
    while (!m_arrivals.empty() && m_arrivals.front().end < m_nRingTaken)
        m_arrivals.pop_front();
    if (!m_arrivals.empty())
        m_lastReadArrival = m_arrivals.front().tick;
}

int TSerialPort::ReadBytes(uint8_t *Dst, int Count)
{
    if (!m_pRing || !Dst || Count <= 0)
        return 0;
    const int read = m_nRingRead.load(std::memory_order_relaxed);
    const int write = m_nRingWrite.load(std::memory_order_acquire);
    const int held = write >= read ? write - read : RingSize - read + write;
    const int n = std::min(Count, held);
    const int first = std::min(n, RingSize - read); // up to the end of the ring, then from slot 0
    std::memcpy(Dst, m_pRing.get() + read, size_t(first));
    std::memcpy(Dst + first, m_pRing.get(), size_t(n - first));
    m_nRingRead.store((read + n) % RingSize, std::memory_order_release);
    if (n > 0)
        TakeArrival(n);
    return n;
}

void TSerialPort::SendBytes(const uint8_t *Data, int Count)
{
    if (!m_hComm->isOpen() || !Data || Count <= 0)
        return;
    if (Count > m_nSendBufSize) {
        // A command cut short could mean something else to the scanner: send none of it.
        ReportError("SendBytes()", EMSGSIZE);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(m_pSendBuf.get(), Data, size_t(Count));
    m_nSendLen = Count;
    m_hSendEvent->set();
}

int64_t TSerialPort::GetRxTotal() const
{
    return m_nRxTotal.load(std::memory_order_acquire);
}

void TSerialPort::ShutdownPort()
{
    // The wait below delivers the owner's posted events, a pending loss report among them.
    m_nDeviceState.store(DeviceState::ShuttingDown, std::memory_order_release);
    StopMonitor();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hComm->close();
    }
    if (m_hStopEvent)
        m_hStopEvent->reset();
    if (m_hSendEvent)
        m_hSendEvent->reset();
}

void TSerialPort::ReportError(const char *Name, int Error)
{
    const QByteArray systemText = QString::fromLocal8Bit(SerialDevice::errorText(Error)).toUtf8();
    const QString text = QString::asprintf("WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", Name,
                                           systemText.constData(), m_nPort);
    ChannelErrorSink *errors = &m_errors;
    const auto show = [errors, text] { errors->ChannelError(text); };
    // Errors met on the monitor thread are handed to the owner's thread, without waiting.
    if (QThread::currentThread() == m_hOwnerWnd->thread())
        show();
    else
        QMetaObject::invokeMethod(m_hOwnerWnd, show, Qt::QueuedConnection);
}
