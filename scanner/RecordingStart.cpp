// Start checks of a recording.
#include "RecordingStart.h"

#include "RecordingPlace.h"
#include "RecordingRecovery.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace recordingstart {

namespace {

// Why ring must not start: its name is archive NNN of an existing ring "X" (its base is "X.NNN"
// and X.Zip exists), and a person or a tool that does not read identities would take the
// two rings for one. Empty when it is not.
QString ArchiveNameOfARing(const RecordingRing &ring, recordingtexts::Language language)
{
    static const QRegularExpression numbered(QStringLiteral("^(.+)\\.([0-9]{3})$"));
    const QRegularExpressionMatch match = numbered.match(ring.base());
    if (!match.hasMatch() || match.captured(2).toInt() == 0 || QFileInfo(match.captured(1)).fileName().isEmpty())
        return QString();
    const RecordingRing parent = RecordingRing::Named(match.captured(1), 0);
    const QString first = parent.Archive(0);
    if (!QFileInfo::exists(first))
        return QString();
    return recordingtexts::Form(language, recordingtexts::Text::RingNameIsArchive).arg(ring.Archive(0), parent.name(), first);
}

} // namespace

Check Prepare(const QString &chosen, int32_t zipCount, recordingtexts::Language language)
{
    Check check;
    // In this order: the folder and names first (nothing is touched), then the ring's lock (a
    // start refused so far changes no file), then, owning the ring, the repair of what dead
    // recordings left, and last the files of the ring that exist already. A refused start
    // holds no lock.
    const RecordingRing ring = RecordingRing::Start(chosen, zipCount);
    check.refusal = recordingplace::Refusal(ring, language);
    if (!check.refusal.isEmpty())
        return check;
    check.ring = RingLock::Take(ring, &check.refusal, language);
    if (!check.ring)
        return check;
    // After the lock: a live ring it meets is named with its process.
    check.refusal = ArchiveNameOfARing(ring, language);
    if (!check.refusal.isEmpty()) {
        check.ring.reset();
        return check;
    }
    check.repaired = recordingrecovery::RecoverFolder(QFileInfo(chosen).absolutePath(), check.ring.get(), language);
    const QString existing = ring.FirstFileOnDisk();
    if (!existing.isEmpty()) {
        check.refusal = recordingtexts::Form(language, recordingtexts::Text::RingFileExists).arg(existing);
        check.ring.reset();
    }
    return check;
}

} // namespace recordingstart
