// The recording given when the program starts, read and decoded on a thread of its own while
// the window is still being built: the first entry of an archive, or a raw stream file, is read
// a piece at a time as every load reads it (see recordingload), each piece decoded on a second
// thread while the next is read. The window is told when the decode has ended, and takes the
// result when it opens the file; a file that did not decode to nodes, or an entry found damaged,
// gives nothing, and the window then loads it the usual way, which tells the user what failed.
// Qt Core only.
#pragma once

#include "LaserNode.h"
#include "NodeStore.h"
#include "SegmentTime.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class RecordingPreload {
public:
    struct Result {
        NodeStore nodes;    // records decoded, at least one
        int entryCount = 0; // entries of the archive; 0 for a raw stream file
        QString entryName;  // the entry shown (entry 0); empty for a raw stream file
        std::optional<segmenttime::SegmentTime> time; // when its bytes arrived, if the recording kept it
    };

    // Starts at once. nodeCapacity is the window's array size (a load keeps at least that).
    RecordingPreload(QString path, int maxDistance, int nodeCapacity);
    ~RecordingPreload();
    RecordingPreload(const RecordingPreload &) = delete;
    RecordingPreload &operator=(const RecordingPreload &) = delete;

    const QString &path() const { return path_; }
    int maxDistance() const { return maxDistance_; }
    // Calls done once, on context's thread, when the decode has ended (queued at once if it has).
    void whenDone(QObject *context, std::function<void()> done);
    // Waits for the thread; the decoded file, or nothing when it gave no nodes. Once only.
    std::optional<Result> take();

private:
    void Run(int nodeCapacity);
    void Decode(int nodeCapacity);

    const QString path_;
    const int maxDistance_;
    std::optional<Result> result_;
    std::mutex mutex_; // guards the three below
    bool ended_ = false;
    QObject *context_ = nullptr;
    std::function<void()> done_;
    std::thread thread_;
};
