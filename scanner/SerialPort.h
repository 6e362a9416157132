// The channel to the scanner: one serial device or network port (a COM name the settings file
// maps to "tcp://HOST:PORT"), a monitor thread that moves every received byte
// into a 2,000,001-byte receive ring, and a send buffer the monitor thread writes out. The
// user-interface thread only takes bytes out of the ring and drops bytes into the send buffer;
// it never waits on the device.
//
// After each comm event the monitor thread notifies the owner object on the owner's thread with
// one CommNotification per event class of the configured mask. The notifications are posted,
// never waited for, so the monitor goes on reading while the owner is busy; events that come
// while a batch is still on its way are folded into it. Errors go to the error sink,
// on the owner's thread. The owner must outlive the monitor thread (ShutdownPort, or deleting the
// channel, ends it).
//
// The channel keeps, beside the ring, when its bytes arrived: for each piece the monitor thread
// put into the ring, the tick (platform Tick) at which it did. A small bounded record: when it is
// full the oldest piece's bytes take the next piece's later time.
//
// When the device goes away (the line hangs up: an adapter pulled out, the far side of a pseudo
// terminal closed) the monitor stops watching it and tells the owner once, through the lost sink
// when one is set, else with the "WaitCommEvent()" error report. Bytes read before the hang-up
// stay in the ring.
#pragma once

#include "ManualEvent.h"
#include "SerialDevice.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Comm event classes of an event mask, with the values of the Windows comm API.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_RXFLAG = 0x0002;
constexpr uint32_t EV_CTS = 0x0008;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;
constexpr uint32_t EV_RING = 0x0100;
constexpr uint32_t EV_ALL = 0x1FFF; // every class the Windows comm API knows

// Notification event types, numbered as the Windows messages WM_USER + n they stand for.
constexpr QEvent::Type WM_COMM_BREAK_DETECTED = QEvent::Type(QEvent::User + 1);
constexpr QEvent::Type WM_COMM_CTS_DETECTED = QEvent::Type(QEvent::User + 2);
constexpr QEvent::Type WM_COMM_ERR_DETECTED = QEvent::Type(QEvent::User + 4);
constexpr QEvent::Type WM_COMM_RING_DETECTED = QEvent::Type(QEvent::User + 5);
constexpr QEvent::Type WM_COMM_RXFLAG_DETECTED = QEvent::Type(QEvent::User + 8);

// A notification to the channel's owner; lParam is the port number (the message's wParam was
// always 0 and is left out).
class CommNotification : public QEvent {
public:
    CommNotification(Type type, int port) : QEvent(type), lParam(port) {}
    const int lParam;
};

// Where a channel's error reports go, always on the owner's thread: a window shows each in a
// message box, a command-line program prints it. The text is complete (step, system error, port).
class ChannelErrorSink {
public:
    virtual ~ChannelErrorSink() = default;
    virtual void ChannelError(const QString &text) = 0;
};

class TSerialPort {
public:
    // settingsPath is the settings file whose "Ports" section may name the device of a COM port;
    // errors go to the sink, which must outlive the channel.
    TSerialPort(QString settingsPath, ChannelErrorSink &errors);
    virtual ~TSerialPort();

    TSerialPort(const TSerialPort &) = delete;
    TSerialPort &operator=(const TSerialPort &) = delete;

    static constexpr int RingSize = 2000001; // slots 0..2000000; holds 2,000,000 bytes

    // Opens COMportnr (1..99) at the device the COM mapping gives, exclusively, with the line
    // settings given; owner receives the comm notifications and error reports.
    bool OpenPort(QObject *pPortOwner, int portnr, int Baud, char Parity, int DataBits, int StopBits,
                  uint32_t EventMask, int SendBufferSize);
    // The same for the serial device at devicePath (any path naming one, symbolic links
    // included); portnr labels the reports and notifications (0 when the device has no COM name).
    bool OpenDevice(QObject *pPortOwner, int portnr, const QString &devicePath, int Baud, char Parity, int DataBits,
                    int StopBits, uint32_t EventMask, int SendBufferSize);
    // The same for a line opened already (a LineOpening's: a network port opened without
    // waiting); address labels it as DevicePath. False, with the line closed, when the channel
    // cannot take it.
    bool OpenLine(QObject *pPortOwner, int portnr, const QString &address, std::unique_ptr<LinePort> line, int Baud,
                  char Parity, int DataBits, int StopBits, uint32_t EventMask, int SendBufferSize);
    bool StartMonitor();
    // After a failed OpenPort: the device it tried (empty when COMportnr names none) and the
    // error number (see LinePort: negative for a name that could not be looked up).
    const QString &DevicePath() const { return m_devicePath; }
    int OpenError() const { return m_nOpenError; }
    // The line's rate is only what the caller said (a network port: the server sets it).
    bool RateIsGiven() const { return m_hComm->rateIsGiven(); }
    int ReadBytes(uint8_t *Dst, int Count);
    // When the last byte the latest ReadBytes took arrived: the tick at which the monitor thread
    // put it into the ring. None before a byte was read.
    std::optional<uint32_t> LastReadArrival() const { return m_lastReadArrival; }
    // Hands Count bytes to the monitor thread to send; a send not yet picked up is replaced.
    // More bytes than the send buffer holds are refused with an error report, nothing is sent.
    void SendBytes(const uint8_t *Data, int Count);
    // Bytes received since the channel was created; 64 bits, so it never wraps.
    int64_t GetRxTotal() const;
    void ShutdownPort();

    // Called once, on the owner's thread, when the device has gone away; the channel then
    // reports nothing itself. Set before StartMonitor.
    void SetLostSink(std::function<void()> sink) { m_lostSink = std::move(sink); }
    // The device went away (nothing more will be received) and the channel is not being shut
    // down: a loss told while ShutdownPort runs is already being dealt with.
    bool DeviceLost() const { return m_nDeviceState.load(std::memory_order_acquire) == DeviceState::Lost; }

private:
    // Tests feed the ring as the monitor thread does and look at the driver's input queue.
    friend class SerialPortTestAccess;

    // Timeouts, event mask and line settings; the name of the first step that failed (its error
    // in error), or null.
    const char *ConfigurePort(const QString &settingsText, int &error);
    void StopMonitor();
    void MonitorThread();
    bool LetTheLineGather(); // true when a send came meanwhile
    void ReceivePending(bool reportErrors = true);
    void TransmitPending();
    void SendNotifications();
    void RingPut(const uint8_t *Data, int Count);
    void RecordArrival(int Count); // the monitor's side of the arrival record
    void TakeArrival(int Count);   // the reader's
    void ReportError(const char *Name, int Error);
    void ReportLost();

    const QString m_settingsPath;
    ChannelErrorSink &m_errors;
    QString m_devicePath;
    int m_nOpenError = 0;
    std::unique_ptr<LinePort> m_hComm; // never null: a device until an open names another kind
    int m_nPort = 0;
    QObject *m_hOwnerWnd = nullptr;
    uint32_t m_dwEventMask = 0;
    std::unique_ptr<ManualEvent> m_hStopEvent;
    std::unique_ptr<ManualEvent> m_hSendEvent;
    std::thread m_hMonitor;
    std::atomic<bool> m_bMonitorAlive{false};
    std::mutex m_lock;
    SerialDevice::LineSettings m_dcb;
    std::unique_ptr<uint8_t[]> m_pSendBuf;
    int m_nSendBufSize = 0;
    int m_nSendLen = 0;
    std::unique_ptr<uint8_t[]> m_pRing;
    std::atomic<int> m_nRingRead{0};
    std::atomic<int> m_nRingWrite{0};
    std::atomic<int64_t> m_nRxTotal{0};
    // When the ring's bytes arrived: each piece as the ring's byte count after it and its time,
    // oldest first, at most kArrivals; under m_arrivalLock.
    struct PieceArrival {
        int64_t end;
        uint32_t tick;
    };
    static constexpr size_t kArrivals = 256;
    std::mutex m_arrivalLock;
    std::deque<PieceArrival> m_arrivals;
    int64_t m_nRingPut = 0;   // bytes put into the ring (monitor thread, under m_arrivalLock)
    int64_t m_nRingTaken = 0; // bytes taken out of it (reader)
    std::optional<uint32_t> m_lastReadArrival;
    std::function<void()> m_lostSink;
    // A batch of notifications is on its way to the owner; shared with the posted call, which
    // may run after the channel is gone.
    std::shared_ptr<std::atomic<bool>> m_notificationPending = std::make_shared<std::atomic<bool>>(false);
    // Tests only: runs on the monitor thread before each wait, so a test can hold it there.
    std::function<void()> m_beforeWait;
    enum class DeviceState { Present, Lost, ShuttingDown };
    std::atomic<DeviceState> m_nDeviceState{DeviceState::Present};
};
