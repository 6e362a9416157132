// A recording ring's names and identity.
#include "RecordingRing.h"

#include "RecordNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <minizip/unzip.h>

namespace {

// Every ring archive's comment starts with these bytes; IdentityOf treats a comment without them
// as carrying no identity.
const QByteArray kCommentMark = QByteArrayLiteral("laser recording ring ");
// Eight random bytes, written out as 16 hex characters; a multiple of four because NewId fills
// them as 32-bit words.
constexpr int kIdBytes = 8;

} // namespace

QByteArray RecordingRing::NewId()
{
    QByteArray id(kIdBytes, Qt::Uninitialized);
    // Two quint32 values fill all eight bytes; the hex form keeps the id free of spaces, which
    // IdentityOf relies on to find where the id ends.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(id.data()), kIdBytes / 4);
    return id.toHex();
}

RecordingRing RecordingRing::Start(const QString &chosen, int archives)
{
    return RecordingRing(recordnames::RemoveExtension(chosen), archives, NewId());
}

RecordingRing RecordingRing::Named(const QString &base, int archives, const QByteArray &id)
{
    return RecordingRing(base, archives, id);
}

QString RecordingRing::name() const
{
    return QFileInfo(base_).fileName();
}

QString RecordingRing::Archive(int j) const
{
    return recordnames::ArchivePath(base_, j);
}

QString RecordingRing::Segment(int k) const
{
    return recordnames::SegmentPath(base_, k);
}

QStringList RecordingRing::Files() const
{
    QStringList files;
    // Archives first, then journals, then segments: FirstFileOnDisk reports the first existing
    // file in this order. Segment names run up to kSegmentsPerArchive whatever the ring's size.
    for (int j = 0; j < archives_; ++j)
        files << Archive(j);
    for (int j = 0; j < archives_; ++j)
        files << Journal(j);
    for (int k = 0; k < recordnames::kSegmentsPerArchive; ++k)
        files << Segment(k);
    return files;
}

QString RecordingRing::FirstFileOnDisk() const
{
    for (const QString &file : Files()) {
        if (QFileInfo::exists(file))
            return file;
    }
    return QString();
}

namespace {

// The files in the ring's folder named as archive j of the ring for any j, with suffix after.
QStringList OnDisk(const QString &base, const QString &suffix, QDir::Filters filters)
{
    const QFileInfo info(base);
    const QDir dir = info.dir();
    const QString first = QFileInfo(recordnames::ArchivePath(base, 0)).fileName() + suffix;
    // The numbered form puts three digits after the base: for a first name "run<rest>" the pattern
    // is "run.NNN<rest>", matched by QDir's wildcards.
    const QString numbered = info.fileName() + QStringLiteral(".[0-9][0-9][0-9]") + first.mid(info.fileName().size());
    QStringList found;
    for (const QString &file : dir.entryList({first, numbered}, filters, QDir::Name))
        found << dir.filePath(file);
    return found;
}

} // namespace

QStringList RecordingRing::ArchivesOnDisk() const
{
    return OnDisk(base_, QString(), QDir::Files);
}

bool RecordingRing::JournalOnDisk() const
{
    // JournalOf of an empty path is only the journal suffix. Hidden lets a journal with the hidden
    // attribute count too.
    return !OnDisk(base_, JournalOf(QString()), QDir::Files | QDir::Hidden).isEmpty();
}

QByteArray RecordingRing::Comment() const
{
    // For example, id "0a1b2c3d4e5f6071" and name "my run" give "laser recording ring
    // 0a1b2c3d4e5f6071 my run".
    return kCommentMark + id_ + ' ' + name().toUtf8();
}

std::optional<RecordingRing::Identity> RecordingRing::IdentityOf(const QString &archivePath)
{
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return std::nullopt;
    // A ZIP comment is at most 65535 bytes.
    QByteArray comment(65536, '\0');
    // Returns the comment's length, or a negative value on error. The archive is closed before the
    // comment is parsed.
    const int size = unzGetGlobalComment(archive, comment.data(), uLong(comment.size()));
    unzClose(archive);
    if (size <= 0)
        return std::nullopt;
    comment.truncate(size);
    if (!comment.startsWith(kCommentMark))
        return std::nullopt;
    const QByteArray rest = comment.mid(kCommentMark.size());
    const int space = rest.indexOf(' ');
    // The first space ends the id, so a name that holds spaces stays whole. No space, or an empty
    // id, means no identity.
    if (space <= 0)
        return std::nullopt;
    return Identity{rest.left(space), QString::fromUtf8(rest.mid(space + 1))};
}

bool RecordingRing::Owns(const QString &archivePath) const
{
    const auto identity = IdentityOf(archivePath);
    // Only the name without its folder is compared, so archives stay owned when their folder is
    // moved. A ring with an empty id never matches, because IdentityOf never returns an empty id.
    return identity && identity->id == id_ && identity->name == name();
}
