// The channel to the scanner: one serial device, a monitor thread that moves every received byte
// into a 2,000,001-byte receive ring, and a send buffer the monitor thread writes out. The
// user-interface thread only takes bytes out of the ring and drops bytes into the send buffer;
// it never waits on the device.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

class TSerialPort {
public:
    explicit TSerialPort(QString settingsPath);
    virtual ~TSerialPort();

    // settingsPath is the settings file whose "Ports" section may name the device of a COM port.

    // Opens COMportnr (1..99) at the device the COM mapping gives, exclusively, with the line
    // settings given; owner receives the comm notifications and error reports.
    bool OpenPort(QObject *pPortOwner, int portnr, int Baud, char Parity, int DataBits, int StopBits,
                  uint32_t EventMask, int SendBufferSize);
    bool StartMonitor();
    int ReadBytes(uint8_t *Dst, int Count);
    void SendBytes(const uint8_t *Data, int Count);
    int GetRxTotal() const;
    void ShutdownPort();
};
