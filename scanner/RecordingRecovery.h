// Bringing a folder's recordings back to a complete state after a recording process ended in the
// middle of an archive add (killed, crashed, power lost): every archive with a journal beside it
// is put back to its last complete state, and the segment the add was storing, still on disk,
// is added again; when that fails it is kept under a name the ring never reuses. Runs when a
// recording starts in the folder. Widget-free: what was done comes back as texts for the user.
#pragma once

#include <QString>
#include <QStringList>

namespace recordingrecovery {

// Repairs every interrupted archive add in folder; one text per archive that was repaired or
// could not be, nothing when there was nothing to do.
QStringList RecoverFolder(const QString &folder);

} // namespace recordingrecovery
