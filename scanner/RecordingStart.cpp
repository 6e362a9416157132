// Start checks of a recording.
#include "RecordingStart.h"

#include "LogFile.h"
#include "RecordNames.h"
#include "RecordingRecovery.h"

#include <QFileInfo>

namespace recordingstart {

Check Prepare(const QString &chosen, int32_t zipCount)
{
    Check check;
    check.ring = RingLock::Take(recordnames::RemoveExtension(chosen), zipCount, &check.refusal);
    if (!check.ring)
        return check;
    check.repaired = recordingrecovery::RecoverFolder(QFileInfo(chosen).absolutePath(), check.ring.get());
    const QString existing = TLogFile::FirstExistingRingFile(chosen, zipCount);
    if (!existing.isEmpty()) {
        check.refusal = existing + QStringLiteral(" 已经存在！");
        check.ring.reset();
    }
    return check;
}

} // namespace recordingstart
