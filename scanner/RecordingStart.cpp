// Start checks of a recording.
#include "RecordingStart.h"

#include "LogFile.h"
#include "RecordingRecovery.h"

#include <QFileInfo>

namespace recordingstart {

Check Prepare(const QString &chosen, int32_t zipCount)
{
    Check check;
    check.repaired = recordingrecovery::RecoverFolder(QFileInfo(chosen).absolutePath());
    const QString existing = TLogFile::FirstExistingRingFile(chosen, zipCount);
    if (!existing.isEmpty())
        check.refusal = existing + QStringLiteral(" 已经存在！");
    return check;
}

} // namespace recordingstart
