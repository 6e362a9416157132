// The archives of a recording's ring in the order they were written.
#include "RecordRing.h"

#include "RecordNames.h"
#include "RecordingRing.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace recordring {

namespace {

// Numbers an archive name can carry: ".%03d".
constexpr int kMostArchives = 1000;
// The highest segment number; an archive holding it is full.
constexpr int kLastSegment = recordnames::kSegmentsPerArchive - 1;

// The segment number of an entry name ("run.042" gives 42), nothing for another name.
std::optional<int> SegmentNumber(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Exactly three characters must follow the dot: in "run.042" the dot is at 3 and the size is
    // 7.
    if (dot < 0 || name.size() - dot != 4)
        return std::nullopt;
    int number = 0;
    for (int i = dot + 1; i < name.size(); ++i) {
        // isDigit also accepts digits of other scripts, which all lie above '9'; the second test
        // leaves only '0'..'9'.
        if (!name[i].isDigit() || name[i].unicode() > '9')
            return std::nullopt;
        number = number * 10 + (name[i].unicode() - '0');
    }
    return number;
}

// Whether the archive holds its last segment; an archive that cannot be read counts as full,
// since only the newest archive of a ring is ever short.
bool IsFull(const QString &path)
{
    const ZipReader archive(path);
    if (!archive.isOpen())
        return true;
    for (int i = 0; i < archive.count(); ++i)
        if (SegmentNumber(archive.name(i)) == kLastSegment)
            return true;
    return false;
}

} // namespace

RecordingRing RingOf(const QString &input)
{
    // A name ending in ".zip", in any case, loses that extension and gives the base.
    return RecordingRing::Named(
        input.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? recordnames::RemoveExtension(input) : input,
        kMostArchives);
}

std::vector<RingArchive> Order(const RecordingRing &ring, std::vector<QString> *foreign)
{
    const QString name = ring.name();
    std::optional<QByteArray> ringId;
    std::vector<bool> present;
    int last = -1;
    for (int j = 0; j < ring.archives(); ++j) {
        const QString path = ring.Archive(j);
        bool ours = QFileInfo::exists(path);
        // An existing file whose identity cannot be read counts as the ring's.
        if (const auto identity = ours ? RecordingRing::IdentityOf(path) : std::nullopt) {
            if (identity->name == name && !ringId)
                ringId = identity->id;
            // The first identity under the ring's name fixes ringId, so later archives must carry
            // the same id. The name test comes first, so ringId is set whenever it is
            // dereferenced.
            ours = identity->name == name && identity->id == *ringId;
            if (!ours && foreign)
                foreign->push_back(path);
        }
        present.push_back(ours);
        if (present.back())
            last = j;
    }
    if (last < 0)
        return {};
    // Names after the last present archive are not listed.
    const int size = last + 1;
    int newest = -1;
    // The first present archive that is not full is the newest. For example, with 0 and 1 full and
    // 2 holding 40 segments, the newest is 2.
    for (int j = 0; j < size && newest < 0; ++j)
        if (present[size_t(j)] && !IsFull(ring.Archive(j)))
            newest = j;
    const bool newestFull = newest < 0;
    if (newestFull) {
        QDateTime latest;
        for (int j = 0; j < size; ++j) {
            const QDateTime written = QFileInfo(ring.Archive(j)).lastModified();
            // With >=, equal times go to the higher archive number.
            if (present[size_t(j)] && (newest < 0 || written >= latest)) {
                newest = j;
                latest = written;
            }
        }
    }
    std::vector<RingArchive> order;
    for (int k = 1; k <= size; ++k) {
        // The walk starts just after the newest and wraps around, so the oldest comes first. For
        // example, size 4 with newest 1 gives 2, 3, 0, 1.
        const int j = (newest + k) % size;
        // After a full newest archive, the next name is where the writer removes a file and moves
        // on, so its absence is not counted as missing.
        const bool removedByTheRing = newestFull && k == 1 && j != newest;
        if (!present[size_t(j)] && removedByTheRing)
            continue;
        order.push_back({ring.Archive(j), j, !present[size_t(j)]});
    }
    return order;
}

std::vector<int> EntryOrder(const ZipReader &archive)
{
    std::vector<int> order(size_t(std::max(archive.count(), 0)));
    std::vector<int> numbers;
    for (int i = 0; i < int(order.size()); ++i) {
        order[size_t(i)] = i;
        // A name without a number sorts after every numbered one (1000 > 99), and stable_sort
        // keeps such names in the archive's order.
        numbers.push_back(SegmentNumber(archive.name(i)).value_or(kMostArchives));
    }
    std::stable_sort(order.begin(), order.end(),
                     [&numbers](int a, int b) { return numbers[size_t(a)] < numbers[size_t(b)]; });
    return order;
}

} // namespace recordring
