// laserrecord's recording loop.
#include "UnattendedRecorder.h"

#include "ComPorts.h"
#include "IniFile.h"
#include "NetAddress.h"
#include "PortOpenFailure.h"
#include "RecordingPlace.h"
#include "RecordingStart.h"
#include "RecordingWriter.h"
#include "RecordNames.h"
#include "StreamShare.h"
#include "ServiceNotice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <new>

namespace laserrecord {

namespace {

// The events the port's monitor is asked to watch: CTS changes and received characters.
constexpr uint32_t kEventMask = EV_CTS | EV_RXCHAR;
constexpr int kSendBufferSize = 65536;
constexpr int kTickMs = 20;
constexpr int kRetryMs = 1000;
constexpr int kStatusMs = 10000;
constexpr int kChunkBytes = 65536;
constexpr int kShareFlushMs = 2000; // at the end, how long viewers get to take what waits for them
constexpr auto kLanguage = recordingtexts::Language::English;

// The bytes kept beside the ring, as the status and last lines tell them.
QString KeptText(const RecordingWriter &writer)
{
    // Used both in the periodic status and in the final line Finish prints.
    return QStringLiteral("%1 bytes kept in %2 .kept files").arg(writer.KeptBytes()).arg(writer.KeptFiles());
}

// Every message goes to standard error and is flushed at once, so that a service log gets each
// line when it is told.
void Say(const QString &text)
{
    std::fprintf(stderr, "laserrecord: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

// The timers are only wired here; Start starts them once the recording exists, and the chunk
// buffer is allocated once for every Drain.
UnattendedRecorder::UnattendedRecorder(Options options)
    : options_(std::move(options)), com_(ComNumber(options_.port)), chunk_(std::make_unique<uint8_t[]>(kChunkBytes))
{
    tick_.setInterval(kTickMs);
    // Every 20 ms the port's bytes go to the recording and the share; a recording that has stopped
    // by itself ends the program with kRingTaken.
    connect(&tick_, &QTimer::timeout, this, [this] {
        Drain();
        if (writer_ && writer_->Stopped())
            Finish(kRingTaken); // told by the recording
    });
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, [this] { TryReconnect(); });
    status_.setInterval(kStatusMs);
    connect(&status_, &QTimer::timeout, this, [this] { PrintStatus(); });
    // A keep-alive only while storing makes progress: a store stuck for the watchdog's time is
    // restarted by the service manager.
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (writer_ && writer_->StoringProgresses(servicenotice::WatchdogInterval()))
            servicenotice::Watchdog();
    });
}

UnattendedRecorder::~UnattendedRecorder()
{
    // ClosePort still drains into the recording when one remains.
    ClosePort();
}

void UnattendedRecorder::ChannelError(const QString &text)
{
    // OpenPort compares this count before and after opening to see that the line could not be set
    // up.
    ++channelErrors_;
    Say(text.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QString UnattendedRecorder::Device() const
{
    // With com_ 0 the port option is itself the device path; otherwise the settings file maps the
    // COM number.
    if (com_ == 0)
        return options_.port;
    return comports::devicePath(com_, IniFile(options_.settings));
}

int UnattendedRecorder::Start()
{
    // An absolute path keeps the ring's names independent of the working directory.
    const QString base = QFileInfo(options_.base).absoluteFilePath();
    const RecordingRing ring = RecordingRing::Named(recordnames::RemoveExtension(base), options_.archives);
    // A folder or names that cannot work are refused before the device is touched.
    if (const QString refusal = recordingplace::Refusal(ring, kLanguage);
        !refusal.isEmpty()) {
        Say(refusal);
        return kCannotStart;
    }
    if (Device().isEmpty()) {
        Say(QStringLiteral("%1 names no device (see the [Ports] section of %2)")
                .arg(options_.port, options_.settings.isEmpty() ? QStringLiteral("lasermon's settings file")
                                                                : options_.settings));
        return kCannotStart;
    }
    // The port first: a start that cannot have its device changes no file.
    if (!OpenPort(true))
        return kCannotStart;
    // Repairs are told even when a refusal follows; on refusal the port opened above is closed so
    // nothing stays held.
    recordingstart::Check check = recordingstart::Prepare(base, options_.archives, kLanguage);
    for (const QString &line : check.repaired)
        Say(line);
    if (!check.refusal.isEmpty()) {
        Say(check.refusal);
        ClosePort();
        return kCannotStart;
    }
    try {
        // A segment smaller than the window's write buffer gets a buffer of its size, so that
        // segments stay near the size asked for.
        const uint32_t buffer = std::min(recordingstart::kWriteBufferSize, uint32_t(options_.segmentSize));
        writer_ = std::make_unique<RecordingWriter>(base, buffer, options_.segmentSize,
                                                    options_.archives, recordingstart::kQueueBytes,
                                                    [](const QString &text) { Say(text); }, std::move(check.ring),
                                                    kLanguage);
        writer_->SetLineRate(options_.baud); // the recording keeps when its bytes came
    } catch (const std::bad_alloc &) {
        Say(QStringLiteral("cannot allocate the recording's buffers"));
        ClosePort();
        return kCannotStart;
    }
    const QString started = QStringLiteral("recording %1 (device %2) at %3 baud%4 into %5")
                                .arg(options_.port, Device())
                                .arg(options_.baud)
                                .arg(port_->RateIsGiven()
                                         ? QStringLiteral(" (as given, not measured: the server sets the line's rate)")
                                         : QString())
                                .arg(ring.Archive(0));
    Say(started);
    servicenotice::Ready(started);
    // The keep-alive is checked at a third of the service manager's interval (30 s gives every 10
    // s); an interval of zero asks for no watchdog.
    if (const auto interval = servicenotice::WatchdogInterval(); interval.count() > 0) {
        watchdog_.setInterval(int(interval.count() / 3));
        watchdog_.start();
    }
    if (!options_.share.isEmpty()) {
        share_ = std::make_unique<StreamShare>([](const QString &text) { Say(text); });
        if (!share_->Listen(options_.share))
            share_.reset(); // told; the recording goes on without it
    }
    tick_.start();
    status_.start();
    sinceStatus_.start();
    // kStopped here means running: main then enters the event loop, which Finish leaves.
    return kStopped;
}

bool UnattendedRecorder::OpenPort(bool tellFailure)
{
    const QString device = Device();
    ChannelErrorSink &errors = *this;
    auto channel = std::make_unique<TSerialPort>(options_.settings, errors);
    const int errorsBefore = channelErrors_;
    if (!channel->OpenDevice(this, com_, device, options_.baud, 'N', 8, 1, kEventMask, kSendBufferSize)) {
        if (tellFailure)
            Say(QStringLiteral("cannot open %1 (device %2): %3")
                    .arg(options_.port, device,
                         netaddress::IsNetwork(device) ? netaddress::OpenFailure(channel->OpenError())
                                                       : portopen::PortOpenFailure(device, channel->OpenError())));
        return false;
    }
    // OpenDevice succeeded but the channel reported errors while setting up the line, so the port
    // is shut and discarded.
    if (channelErrors_ != errorsBefore) {
        channel->ShutdownPort();
        return false; // the line could not be set up; told by the channel
    }
    // The lost sink is set before the monitor starts, so a loss during monitoring is always
    // reported.
    channel->SetLostSink([this] { DeviceLost(); });
    channel->StartMonitor();
    port_ = std::move(channel);
    if (writer_)
        writer_->SetLineRate(options_.baud); // a device back: nothing it sends came before now
    return true;
}

void UnattendedRecorder::ClosePort()
{
    // A port already closed or never opened leaves nothing to drain.
    if (!port_)
        return;
    port_->ShutdownPort();
    // Drain runs before the reset because it reads through port_.
    Drain(); // what the monitor read up to the end
    port_.reset();
}

void UnattendedRecorder::Drain()
{
    if (!port_ || !writer_)
        return;
    // Reads until the port's ring gives no more bytes; each chunk is written, counted and offered
    // in that order.
    for (int n; (n = port_->ReadBytes(chunk_.get(), kChunkBytes)) > 0;) {
        writer_->Write(chunk_.get(), n);
        received_ += n;
        if (share_)
            share_->Offer(chunk_.get(), n);
    }
    // Checked after every drain, so a store that recovers is told within one tick.
    WatchStore();
}

void UnattendedRecorder::WatchStore()
{
    // The trouble itself is told by the recording as it starts; its end is told here.
    const bool failing = !writer_->StoreTrouble().isEmpty();
    // Only changes are acted on; the return to storing is told once.
    if (failing == storeFailing_)
        return;
    storeFailing_ = failing;
    if (!failing)
        Say(QStringLiteral("storing again; %1 bytes not stored so far").arg(writer_->NotStoredBytes()));
}

void UnattendedRecorder::DeviceLost()
{
    // Ignored when the port is already closed, when it does not confirm the loss, or after Finish.
    if (!port_ || !port_->DeviceLost() || finished_)
        return;
    ClosePort();
    // The current segment ends at the gap, before any bytes from a reconnected device.
    writer_->EndSegment();
    Say(QStringLiteral("device lost"));
    if (!options_.reconnect) {
        Finish(kDeviceLost);
        return;
    }
    retry_.start();
}

void UnattendedRecorder::TryReconnect()
{
    // Failures stay silent here, or each one-second retry would print a line.
    if (port_ || finished_ || !OpenPort(false))
        return;
    retry_.stop();
    Say(QStringLiteral("device back"));
}

void UnattendedRecorder::PrintStatus()
{
    // At least 1 ms keeps the rate finite; 1200000 bytes over 10000 ms give 120000 bytes/s.
    const double seconds = std::max<qint64>(sinceStatus_.restart(), 1) / 1000.0;
    const int64_t bytes = received_ - receivedAtStatus_;
    receivedAtStatus_ = received_;
    QString text = QStringLiteral("%1 bytes, %2 bytes/s, archive %3, entry %4")
                       .arg(received_)
                       .arg(qint64(bytes / seconds))
                       .arg(writer_->ZipPath(), writer_->EntryName());
    if (!port_)
        text += QStringLiteral(", waiting for the device");
    if (share_)
        text += QStringLiteral(", %1 viewer%2").arg(share_->Viewers()).arg(share_->Viewers() == 1 ? "" : "s");
    const QString trouble = writer_->StoreTrouble();
    if (!trouble.isEmpty())
        text += QStringLiteral(", NOT STORING (%1)").arg(trouble);
    if (const int64_t notStored = writer_->NotStoredBytes(); notStored > 0)
        text += QStringLiteral(", %1 bytes not stored").arg(notStored);
    if (writer_->KeptFiles() > 0)
        text += QStringLiteral(", %1").arg(KeptText(*writer_));
    Say(text);
    servicenotice::Status(text);
}

void UnattendedRecorder::Stop()
{
    // The port is closed first so its last bytes reach the recording.
    ClosePort();
    Finish(kStopped);
}

void UnattendedRecorder::Finish(int status)
{
    // Finish can be reached from a signal, a lost device or a stopped recording; only the first
    // call counts.
    if (finished_)
        return;
    finished_ = true;
    servicenotice::Stopping(QStringLiteral("stopping: finishing the last segment"));
    tick_.stop();
    retry_.stop();
    status_.stop();
    watchdog_.stop();
    // The timers are stopped first, then the port drained, then viewers given up to 2 s, and the
    // writer finished last so the share has every byte.
    ClosePort();
    if (share_) {
        share_->Close(kShareFlushMs);
        share_.reset();
    }
    if (writer_) {
        writer_->Finish();
        const QString archive = writer_->ZipPath();
        // Read before writer_ is reset, for the exit status below.
        const int64_t notStored = writer_->NotStoredBytes();
        const bool kept = writer_->KeptFiles() > 0;
        Say(QStringLiteral("stopped after %1 bytes; %2; %3 bytes stored, %4 bytes not stored%5")
                .arg(received_)
                .arg(QFileInfo::exists(archive) ? QStringLiteral("last archive %1").arg(archive)
                                                : QStringLiteral("no archive written"))
                .arg(writer_->StoredBytes())
                .arg(notStored)
                .arg(kept ? QStringLiteral(", ") + KeptText(*writer_) : QString()));
        writer_.reset();
        // Only a plain stop becomes kNotAllStored; kDeviceLost and kRingTaken keep their own
        // codes.
        if ((notStored > 0 || kept) && status == kStopped)
            status = kNotAllStored;
    }
    // Leaves the event loop that main entered, with this status as the program's exit code.
    QCoreApplication::exit(status);
}

} // namespace laserrecord
