// laserrecord's share of the recorded stream.
#include "StreamShare.h"

#include "DeviceWait.h"
#include "LinePort.h"
#include "NetAddress.h"
#include "ShareSocket.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>

namespace laserrecord {

namespace {

constexpr int kListenBacklog = 64;   // connections the system queues before they are accepted
// Sent bytes are read into a stack buffer of this size and discarded.
constexpr int kScratch = 65536;      // a viewer's bytes are read this many at a time, and dropped
// At most 16 reads of 64 KiB happen per wake; the read notifier fires again while more bytes
// remain.
constexpr int kMostReadAtOnce = 1 << 20; // per wake, so a viewer's flood never holds up the recording
// Bytes already sent stay at the front of the backlog until they reach 1 MiB, so memory is not
// moved after every partial send.
constexpr qsizetype kCompactAfter = 1 << 20;
// The system's part of what waits for a viewer is kept small, so that the backlog counted here
// is most of what a viewer is behind.
constexpr int kViewerSendBuffer = 65536;

QString SystemText(int error)
{
    return QString::fromLocal8Bit(LinePort::errorText(error));
}

// An empty peer text means accept reported no address.
QString PeerText(const QString &peer)
{
    return peer.isEmpty() ? QStringLiteral("an unknown address") : peer;
}

QString ViewerCount(int count)
{
    return count == 1 ? QStringLiteral("1 viewer") : QStringLiteral("%1 viewers").arg(count);
}

} // namespace

// A viewer owns its socket and both notifiers, and the bytes still to send are backlog[offset..].
struct StreamShare::Viewer {
    int fd = -1;
    int64_t number = 0;
    QString peer;
    QByteArray backlog;    // bytes not yet taken, from offset on
    qsizetype offset = 0;
    int64_t dropped = 0;   // bytes the viewer sent, read and thrown away
    std::unique_ptr<QSocketNotifier> reading;
    std::unique_ptr<QSocketNotifier> writing;

    qsizetype waiting() const { return backlog.size() - offset; }
    QString name() const { return QStringLiteral("viewer %1 (%2)").arg(number).arg(peer); }
    ~Viewer()
    {
        // The notifiers go before the descriptor is closed, so neither watches a closed descriptor
        // whose number could be reused.
        reading.reset();
        writing.reset();
        if (fd >= 0)
            sharesocket::Close(fd);
    }
};

QString ShareAddressProblem(const QString &address)
{
    QString why;
    if (netaddress::Parse(QString::fromLatin1(netaddress::kScheme) + address, &why))
        return QString();
    return QStringLiteral("--share %1 is not ADDRESS:PORT with a port 1 to 65535").arg(address);
}

StreamShare::StreamShare(std::function<void(const QString &)> say) : say_(std::move(say)) {}

StreamShare::~StreamShare()
{
    // A timeout of 0 gives each viewer only what its socket takes at once, with no waiting.
    Close(0);
}

// A failure here is only reported, so the recording goes on without a share; after success, the
// accepting notifier calls Accept whenever connections wait.
bool StreamShare::Listen(const QString &text)
{
    const auto address = netaddress::Parse(QString::fromLatin1(netaddress::kScheme) + text);
    const auto refuse = [&](const QString &why) {
        say_(QStringLiteral("cannot share on %1: %2; recording without a share").arg(text, why));
        return false;
    };
    if (!address)
        return refuse(QStringLiteral("not ADDRESS:PORT"));
    int error = 0;
    listener_ = sharesocket::Listen(address->host, address->port, kListenBacklog, &error);
    if (listener_ < 0)
        return refuse(SystemText(error));
    accepting_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(accepting_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
    say_(QStringLiteral("sharing the stream on %1 (no password: anyone who reaches it can watch; up to %2 viewers)")
             .arg(netaddress::HostPort(*address))
             .arg(kMaxViewers));
    return true;
}

void StreamShare::Accept()
{
    // Connections are accepted until accept would block, so one wake takes every queued
    // connection; EINTR and ECONNABORTED (a client gone before it was accepted) retry, and any
    // other error is told and ends this wake.
    for (;;) {
        QString peer;
        const int fd = sharesocket::Accept(listener_, &peer);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                say_(QStringLiteral("cannot accept a viewer: %1").arg(SystemText(errno)));
            return;
        }
        // A connection over the limit is accepted and closed at once, rather than left in the
        // system's queue.
        if (int(viewers_.size()) >= kMaxViewers) {
            Refuse(fd, PeerText(peer));
            continue;
        }
        sharesocket::SetSendBuffer(fd, kViewerSendBuffer);
        auto viewer = std::make_unique<Viewer>();
        viewer->fd = fd;
        // Viewer numbers start at 1 and grow with each accepted viewer; a number is never reused.
        viewer->number = ++viewersSeen_;
        viewer->peer = PeerText(peer);
        Viewer *v = viewer.get();
        viewer->reading = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(viewer->reading.get(), &QSocketNotifier::activated, this, [this, v] { TakeFrom(*v); });
        viewer->writing = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // Writing is watched only while a backlog waits, because an idle socket is almost always
        // writable and would wake the loop constantly.
        viewer->writing->setEnabled(false);
        connect(viewer->writing.get(), &QSocketNotifier::activated, this, [this, v] {
            // SendBacklog returns false only when the viewer was dropped, and Drop has then
            // already disabled both notifiers.
            if (SendBacklog(*v) && v->waiting() == 0)
                v->writing->setEnabled(false);
        });
        viewers_.push_back(std::move(viewer));
        say_(QStringLiteral("viewer %1 connected from %2 (%3)").arg(v->number).arg(v->peer, ViewerCount(Viewers())));
    }
}

void StreamShare::Refuse(int fd, const QString &peer)
{
    sharesocket::Close(fd);
    say_(QStringLiteral("viewer from %1 refused: %2 viewers watch already").arg(peer).arg(kMaxViewers));
}

void StreamShare::TakeFrom(Viewer &viewer)
{
    // A viewer only watches: its bytes are read so its connection stays usable, and dropped.
    char scratch[kScratch];
    for (int taken = 0; taken < kMostReadAtOnce;) {
        const int64_t n = sharesocket::Receive(viewer.fd, scratch, sizeof scratch);
        if (n > 0) {
            viewer.dropped += n;
            taken += int(n);
            continue;
        }
        // Nothing more is waiting for now, so the next read notification resumes reading.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n == 0) {
            // It sends no more, and may still watch (a reader that closed its sending side):
            // a viewer that is gone shows when the stream is sent to it.
            viewer.reading->setEnabled(false);
            if (viewer.dropped > 0)
                say_(QStringLiteral("%1 sends no more; the %2 bytes it sent were dropped").arg(viewer.name()).arg(viewer.dropped));
            return;
        }
        // Any other read error drops the viewer.
        Drop(&viewer, QStringLiteral("lost (%1)").arg(SystemText(errno)));
        return;
    }
}

// The result is true even when bytes remain because the socket is full; false means the viewer was
// dropped.
bool StreamShare::SendBacklog(Viewer &viewer)
{
    while (viewer.waiting() > 0) {
        const int64_t n = sharesocket::Send(viewer.fd, viewer.backlog.constData() + viewer.offset, viewer.waiting());
        if (n > 0) {
            viewer.offset += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // A send that returns 0 is treated like EPIPE, so the viewer is reported as having left.
        const int error = n < 0 ? errno : EPIPE;
        Drop(&viewer, error == EPIPE || error == ECONNRESET ? QStringLiteral("left")
                                                            : QStringLiteral("lost (%1)").arg(SystemText(error)));
        return false;
    }
    if (viewer.waiting() == 0) {
        viewer.backlog.clear();
        viewer.offset = 0;
    } else if (viewer.offset >= kCompactAfter) {
        viewer.backlog.remove(0, viewer.offset);
        viewer.offset = 0;
    }
    return true;
}

void StreamShare::Offer(const uint8_t *data, int count)
{
    if (count <= 0)
        return;
    // The pointers are copied first, because SendBacklog can drop a viewer and erase it from
    // viewers_ during the loop.
    std::vector<Viewer *> all;
    for (const auto &viewer : viewers_)
        all.push_back(viewer.get());
    std::vector<Viewer *> behind;
    for (Viewer *viewer : all) {
        Viewer &v = *viewer;
        v.backlog.append(reinterpret_cast<const char *>(data), count);
        if (!SendBacklog(v))
            continue; // dropped, told
        // Viewers over kMaxBacklog are cut off only after every viewer has been offered the bytes.
        if (v.waiting() > kMaxBacklog)
            behind.push_back(&v);
        else
            v.writing->setEnabled(v.waiting() > 0);
    }
    for (Viewer *v : behind)
        Drop(v, QStringLiteral("cut off: more than %1 bytes waited for it (it does not keep up)").arg(kMaxBacklog));
}

void StreamShare::Drop(Viewer *viewer, const QString &why)
{
    const auto it = std::find_if(viewers_.begin(), viewers_.end(), [viewer](const auto &v) { return v.get() == viewer; });
    // Dropping a viewer that is already gone does nothing.
    if (it == viewers_.end())
        return;
    std::unique_ptr<Viewer> gone = std::move(*it);
    viewers_.erase(it);
    QString text = QStringLiteral("%1 %2").arg(gone->name(), why);
    if (gone->dropped > 0)
        text += QStringLiteral("; the %1 bytes it sent were dropped").arg(gone->dropped);
    say_(QStringLiteral("%1 (%2)").arg(text, ViewerCount(Viewers())));
    // Deleted later: a notifier of its own may be what called.
    gone->reading->setEnabled(false);
    gone->writing->setEnabled(false);
    // The shutdown ends the connection now; gone's destructor closes the descriptor when this
    // function returns, and since the notifiers were released, its resets do nothing.
    sharesocket::Shutdown(gone->fd);
    gone->reading.release()->deleteLater();
    gone->writing.release()->deleteLater();
}

// timeoutMs is one budget for all viewers together, measured from one start: with 2000 ms, if the
// first viewer used 1500 ms, the second gets at most 500 ms.
void StreamShare::Close(int timeoutMs)
{
    // No new viewer can be accepted while the others are closed.
    accepting_.reset();
    if (listener_ >= 0) {
        sharesocket::Close(listener_);
        listener_ = -1;
    }
    // Taken out first: a viewer found gone while its backlog is sent is no longer in the list.
    const std::vector<std::unique_ptr<Viewer>> closing = std::move(viewers_);
    viewers_.clear();
    QElapsedTimer elapsed;
    elapsed.start();
    for (const auto &viewer : closing) {
        viewer->reading->setEnabled(false);
        viewer->writing->setEnabled(false);
        // Each round sends what the socket takes, then waits until the socket is writable within
        // the time left; the loop stops on an empty backlog, on a send failure, when the time runs
        // out, or when the wait fails.
        while (viewer->waiting() > 0 && SendBacklog(*viewer)) {
            const qint64 left = timeoutMs - elapsed.elapsed();
            if (viewer->waiting() == 0 || left <= 0 || !devicewait::WaitWritable(viewer->fd, int(left)))
                break;
        }
        // Each viewer's line tells any bytes it never took and any bytes it sent; its socket is
        // closed when the closing list is destroyed at the end of the function.
        QString text = QStringLiteral("%1 closed at the end of the recording").arg(viewer->name());
        if (viewer->waiting() > 0)
            text += QStringLiteral(", %1 bytes not taken").arg(viewer->waiting());
        if (viewer->dropped > 0)
            text += QStringLiteral("; the %1 bytes it sent were dropped").arg(viewer->dropped);
        say_(text);
    }
}

} // namespace laserrecord
