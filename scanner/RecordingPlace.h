// Whether a recording can be made where the user asked for it: the folder exists, may be
// written, and takes every name the ring will make. Checked before a recording starts, so that
// what cannot work is refused at once instead of failing, file by file, while it records.
#pragma once

#include "RecordingRing.h"
#include "RecordingTexts.h"

#include <QString>

namespace recordingplace {

// Why ring cannot be recorded in its folder, in language; empty when it can.
QString Refusal(const RecordingRing &ring, recordingtexts::Language language);

} // namespace recordingplace
