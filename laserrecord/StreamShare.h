// The recorded stream offered to viewers over TCP (laserrecord --share ADDRESS:PORT): every byte
// handed to the recording goes, unchanged and with nothing added, to each viewer connected at the
// time. Up to kMaxViewers at once; one more is accepted and closed at once. A viewer only
// watches: whatever it sends is read and dropped, never passed on. Nothing here ever waits for a
// viewer: what a viewer has not taken yet waits in its backlog, and a viewer whose backlog grows
// past kMaxBacklog is cut off, so the recording never slows down for one.
//
// The share has no password: anyone who can reach the address can watch. Each event (a viewer
// come, gone, refused or cut off; an address that cannot be bound) is told through the given
// sink, on the thread that owns the share.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace laserrecord {

class StreamShare : public QObject {
public:
    static constexpr int kMaxViewers = 8;
    static constexpr int64_t kMaxBacklog = 4 * 1024 * 1024;

    explicit StreamShare(std::function<void(const QString &)> say);
    ~StreamShare() override;

    // Listens on "ADDRESS:PORT"; false (told) when the address cannot be used.
    bool Listen(const QString &address);
    // Offers bytes just recorded to every viewer.
    void Offer(const uint8_t *data, int count);
    // Hands each viewer what its backlog still holds, waiting at most timeoutMs in all, then
    // closes every connection (at the end of the recording).
    void Close(int timeoutMs);
    int Viewers() const { return int(viewers_.size()); }

private:
    struct Viewer;

    void Accept();
    void Refuse(int fd, const QString &peer);
    void TakeFrom(Viewer &viewer);
    // Sends what the viewer's backlog holds, as far as its connection takes it now.
    bool SendBacklog(Viewer &viewer);
    void Drop(Viewer *viewer, const QString &why);

    const std::function<void(const QString &)> say_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> accepting_;
    std::vector<std::unique_ptr<Viewer>> viewers_;
    int64_t viewersSeen_ = 0;
};

// "ADDRESS:PORT" as --share takes it: an IPv4 address, a name or a bracketed IPv6 address,
// and a port 1..65535; empty when valid, else what is wrong.
QString ShareAddressProblem(const QString &address);

} // namespace laserrecord
