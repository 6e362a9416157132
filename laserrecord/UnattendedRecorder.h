// The recording of laserrecord: one serial port (device or network port) read into the window's recorder, a status line
// every 10 s, and, when the device goes away, the current segment finished and the port tried
// again every second until the device is back (or the program ends, as asked). What is
// recorded is also offered to the share's viewers, when asked for.
#pragma once

#include "Options.h"
#include "SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QElapsedTimer>
#include <cstdint>
#include <memory>

class RecordingWriter;

namespace laserrecord {

class StreamShare;

// kNotAllStored: stopped, but some received bytes could not be stored in the ring (lost, or
// kept beside it in ".kept" files). kRingTaken: the ring
// reached a file at one of its names that is not its own (an archive another recording holds,
// or a file without the ring's identity) and stopped there (what it stored before stays).
enum ExitCode { kStopped = 0, kCannotStart = 1, kUsage = 2, kDeviceLost = 3, kNotAllStored = 4, kRingTaken = 5 };

class UnattendedRecorder : public QObject, private ChannelErrorSink {
public:
    explicit UnattendedRecorder(Options options);
    ~UnattendedRecorder() override;

    // Checks the files, opens the port and starts recording; kCannotStart (told on standard
    // error) when it cannot. The program then runs its event loop until the recorder exits it.
    int Start();
    // A stop asked for by a signal: records what was received, finishes the last segment into
    // its archive and leaves the event loop with kStopped.
    void Stop();

private:
    void ChannelError(const QString &text) override;
    // The device to open: the COM name's mapping, or the path as given.
    QString Device() const;
    // Opens the port and starts its monitor; false when it cannot (errors told when asked).
    bool OpenPort(bool tellFailure);
    // Ends the port's monitor and hands what it read up to the end to the recording.
    void ClosePort();
    // Hands every byte the port's ring holds to the recording.
    void Drain();
    // Tells when bytes can be stored again after they could not.
    void WatchStore();
    void DeviceLost();
    void TryReconnect();
    void PrintStatus();
    void Finish(int status);

    const Options options_;
    const int com_;
    std::unique_ptr<TSerialPort> port_;
    std::unique_ptr<RecordingWriter> writer_;
    std::unique_ptr<StreamShare> share_; // null without --share, or when it could not be set up
    const std::unique_ptr<uint8_t[]> chunk_; // bytes taken from the port's ring at a time
    QTimer tick_;
    QTimer retry_;
    QTimer status_;
    QTimer watchdog_;
    QElapsedTimer sinceStatus_;
    int64_t received_ = 0;        // bytes handed to the recording, over every connection
    int64_t receivedAtStatus_ = 0;
    int channelErrors_ = 0;
    bool storeFailing_ = false;
    bool finished_ = false;
};

} // namespace laserrecord
