// Start checks of a recording.
#include "RecordingStart.h"

#include "LogFile.h"
#include "RecordNames.h"
#include "RecordingPlace.h"
#include "RecordingRecovery.h"

#include <QFileInfo>

namespace recordingstart {

Check Prepare(const QString &chosen, int32_t zipCount, recordingtexts::Language language)
{
    Check check;
    // In this order: the folder and names first (nothing is touched), then the ring's lock (a
    // start refused so far changes no file), then, owning the ring, the repair of what dead
    // recordings left, and last the files of the ring that exist already. A refused start
    // holds no lock.
    const QString base = recordnames::RemoveExtension(chosen);
    check.refusal = recordingplace::Refusal(base, zipCount, language);
    if (!check.refusal.isEmpty())
        return check;
    check.ring = RingLock::Take(base, zipCount, &check.refusal, language);
    if (!check.ring)
        return check;
    check.repaired = recordingrecovery::RecoverFolder(QFileInfo(chosen).absolutePath(), check.ring.get(), language);
    const QString existing = TLogFile::FirstExistingRingFile(chosen, zipCount);
    if (!existing.isEmpty()) {
        check.refusal = recordingtexts::Form(language, recordingtexts::Text::RingFileExists).arg(existing);
        check.ring.reset();
    }
    return check;
}

} // namespace recordingstart
