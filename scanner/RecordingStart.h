// What starting a recording under a name the user chose involves, for the window and for the
// command-line recorder alike: the sizes of the ring, the folder's fitness, the repair of an archive add a killed
// recording left unfinished in the folder, and the refusal when a file of the ring exists.
#pragma once

#include "RecordingTexts.h"
#include "RingLock.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace recordingstart {

constexpr uint32_t kWriteBufferSize = 131072;
constexpr int32_t kSegmentSize = 33554432;
constexpr int32_t kRingArchives = 20;
// Received bytes that may wait for the recording thread: minutes of the fastest line, while a
// segment is compressed and appended.
constexpr int64_t kQueueBytes = 64 << 20;

struct Check {
    QStringList repaired;          // what was repaired or left for the user, one line each
    QString refusal;               // why the recording must not start; empty when it may
    std::unique_ptr<RingLock> ring; // the ring, owned by this start when it may go on
};

// Checks that the chosen name's folder can take the ring's files, takes the ring of zipCount
// archives under the name (refused when another recording holds it or a ring its names meet),
// repairs what dead recordings left in its folder, and checks that no file of the ring exists:
// an old recording or a file of the user's under the same base stays intact. Nothing is changed
// on disk and no lock is held when the start is refused. Texts are in language.
Check Prepare(const QString &chosen, int32_t zipCount,
              recordingtexts::Language language = recordingtexts::Language::Chinese);

} // namespace recordingstart
