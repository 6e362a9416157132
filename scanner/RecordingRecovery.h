// Bringing a folder's recordings back to a complete state after a recording process ended in the
// middle (killed, crashed, power lost), touching only what no live recording owns (RingLock):
// - every archive with a journal beside it whose lock can be taken: an add that finished is
//   only cleaned up (journal and segment removed); an add cut short is undone and the segment,
//   still on disk, added again (kept under a name the ring never reuses when that fails); a
//   journal that is damaged or not one, or whose archive is not the one it was written for, is
//   left in place with the archive untouched, and the user is told what to do;
// - every ring whose lock file was left by a killed recording: its segment files are removed
//   when their archive holds them whole, stored when it is plain which archive they belong to, and
//   otherwise kept under a ".kept" name and told.
// Runs when a recording starts in the folder, after the start owns its ring. Widget-free: what
// was done comes back as texts for the user.
#pragma once

#include "RecordingTexts.h"

#include <QString>
#include <QStringList>

class RingLock;

namespace recordingrecovery {

// Repairs what dead recordings left in folder; own is the starting recording's ring, whose
// leftovers are its own to repair. One text per thing repaired or left for the user, in language.
QStringList RecoverFolder(const QString &folder, const RingLock *own = nullptr,
                          recordingtexts::Language language = recordingtexts::Language::Chinese);

} // namespace recordingrecovery
