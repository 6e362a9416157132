// A recording ring's names and identity.
#include "RecordingRing.h"

#include "RecordNames.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <minizip/unzip.h>

namespace {

const QByteArray kCommentMark = QByteArrayLiteral("laser recording ring ");
constexpr int kIdBytes = 8;

} // namespace

RecordingRing RecordingRing::Start(const QString &chosen, int archives)
{
    QByteArray id(kIdBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(id.data()), kIdBytes / 4);
    return RecordingRing(recordnames::RemoveExtension(chosen), archives, id.toHex());
}

RecordingRing RecordingRing::Found(const QString &base, int archives)
{
    return RecordingRing(base, archives, QByteArray());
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

QByteArray RecordingRing::Comment() const
{
    return kCommentMark + id_ + ' ' + name().toUtf8();
}

std::optional<RecordingRing::Identity> RecordingRing::IdentityOf(const QString &archivePath)
{
    unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
    if (!archive)
        return std::nullopt;
    // A ZIP comment is at most 65535 bytes.
    QByteArray comment(65536, '\0');
    const int size = unzGetGlobalComment(archive, comment.data(), uLong(comment.size()));
    unzClose(archive);
    if (size <= 0)
        return std::nullopt;
    comment.truncate(size);
    if (!comment.startsWith(kCommentMark))
        return std::nullopt;
    const QByteArray rest = comment.mid(kCommentMark.size());
    const int space = rest.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    return Identity{rest.left(space), QString::fromUtf8(rest.mid(space + 1))};
}

bool RecordingRing::Owns(const QString &archivePath) const
{
    const auto identity = IdentityOf(archivePath);
    return identity && identity->id == id_ && identity->name == name();
}
