/*
 * Gives every TSerialPort member a body: opening and starting the monitor report failure, reads
 * return no bytes, the receive total is 0, and sending and shutting down do nothing.
 */
#include "SerialPort.h"

TSerialPort::TSerialPort(QString) {}
TSerialPort::~TSerialPort() = default;
bool TSerialPort::OpenPort(QObject *, int, int, char, int, int, uint32_t, int) { return false; } // not yet written
bool TSerialPort::StartMonitor() { return false; }
int TSerialPort::ReadBytes(uint8_t *, int) { return 0; }
void TSerialPort::SendBytes(const uint8_t *, int) {}
int TSerialPort::GetRxTotal() const { return 0; }
void TSerialPort::ShutdownPort() {}
