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
    check.refusal = recordingplace::Refusal(recordnames::RemoveExtension(chosen), zipCount, language);
    if (!check.refusal.isEmpty())
        return check;
    check.repaired = recordingrecovery::RecoverFolder(QFileInfo(chosen).absolutePath());
    const QString existing = TLogFile::FirstExistingRingFile(chosen, zipCount);
    if (!existing.isEmpty())
        check.refusal = recordingtexts::Form(language, recordingtexts::Text::RingFileExists).arg(existing);
    return check;
}

} // namespace recordingstart
