// What starting a recording under a name the user chose involves, for the window and for the
// command-line recorder alike: the sizes of the ring, the folder's fitness, the repair of an archive add a killed
// recording left unfinished in the folder, and the refusal when a file of the ring exists.
#pragma once

#include "RecordingTexts.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace recordingstart {

constexpr uint32_t kWriteBufferSize = 131072;
constexpr int32_t kSegmentSize = 33554432;
constexpr int32_t kRingArchives = 20;
// Received bytes that may wait for the recording thread: minutes of the fastest line, while a
// segment is compressed and appended.
constexpr int64_t kQueueBytes = 64 << 20;

struct Check {
    QStringList repaired; // archives whose unfinished add was undone, one line each
    QString refusal;      // why the recording must not start; empty when it may
};

// Checks that the chosen name's folder can take the ring's files, repairs the folder and
// checks that no file of a ring of zipCount archives under the name exists: an old recording
// or a file of the user's under the same base stays intact. Refusals are in language.
Check Prepare(const QString &chosen, int32_t zipCount,
              recordingtexts::Language language = recordingtexts::Language::Chinese);

} // namespace recordingstart
