// The serial line to one board, on the thread of that board's run: the device opened
// exclusively in raw mode, received bytes handed on the moment they are read (the run puts
// answers back together from any pieces), writes sent whole before they return, and the rate
// changed in place when the loader moves to another one.
#pragma once

#include "SerialDevice.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace laserflash {

class BoardLine : public QObject {
    Q_OBJECT
public:
    explicit BoardLine(QObject *parent = nullptr);
    ~BoardLine() override;

    // Opens the device at the rate; an error text (with the system's reason) when it cannot.
    QString open(const QString &device, int baudRate);
    void close();
    bool isOpen() const { return device_.isOpen(); }
    // Sends every byte; false when the device failed or took nothing for a while (it is then
    // reported lost).
    bool write(const QByteArray &bytes);
    // The line runs at this rate from now on; false when the device refuses it.
    bool setRate(int baudRate);
    int rate() const { return rate_; }

signals:
    void received(const QByteArray &bytes);
    // The device went away or failed (reason in English); it has been closed.
    void lost(const QString &reason);

private:
    void readAvailable();
    bool hungUp() const;
    void fail(const QString &reason);

    SerialDevice device_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int rate_ = 0;
};

} // namespace laserflash
