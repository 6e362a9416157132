// The start checks of a recording's folder and names.
#include "RecordingPlace.h"

#include "ArchiveJournal.h"
#include "FolderAccess.h"
#include "RecordNames.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace recordingplace {

namespace {

using recordingtexts::Text;

// The longest path among the files a ring makes: its archives with their lock files and
// journals (written first under a temporary name), its segment files and the names a segment is
// kept or written under beside a taken name (up to 99 such).
QString LongestRingPath(const RecordingRing &ring)
{
    QStringList paths;
    for (int j = 0; j < ring.archives(); ++j) {
        const QString archive = ring.Archive(j);
        paths << archive << RecordingRing::LockOf(archive) << RecordingRing::JournalOf(archive)
              << RecordingRing::JournalPartOf(archive);
    }
    for (int k = 0; k < recordnames::kSegmentsPerArchive; ++k) {
        const QString segment = ring.Segment(k);
        paths << segment << segment + recordnames::kKeptMark + QStringLiteral("99")
              << segment + recordnames::kTakenMark + QStringLiteral("99");
    }
    QString longest;
    for (const QString &path : paths) {
        if (QFile::encodeName(path).size() >= QFile::encodeName(longest).size())
            longest = path;
    }
    return longest;
}

} // namespace

QString Refusal(const RecordingRing &ring, recordingtexts::Language language)
{
    const auto text = [language](Text t) { return recordingtexts::Form(language, t); };
    const RecordingRing absolute = RecordingRing::Named(QFileInfo(ring.base()).absoluteFilePath(), ring.archives());
    const QString folder = QFileInfo(absolute.base()).absolutePath();
    if (!QFileInfo(folder).isDir())
        return text(Text::FolderMissing).arg(folder);
    if (!folderaccess::MayMakeFilesIn(folder))
        return text(Text::FolderNotWritable).arg(folder, qt_error_string(errno));

    const QString longest = LongestRingPath(absolute);
    const long nameMax = folderaccess::LongestName(folder);
    const qsizetype nameBytes = QFile::encodeName(QFileInfo(longest).fileName()).size();
    if (nameMax > 0 && nameBytes > nameMax)
        return text(Text::NameTooLong).arg(QFileInfo(longest).fileName()).arg(nameBytes).arg(nameMax);
    // PATH_MAX counts the terminating zero.
    const long pathMax = folderaccess::LongestPath(folder);
    const qsizetype pathBytes = QFile::encodeName(longest).size();
    if (pathMax > 0 && pathBytes >= pathMax)
        return text(Text::PathTooLong).arg(longest).arg(pathBytes).arg(pathMax - 1);
    return QString();
}

} // namespace recordingplace
