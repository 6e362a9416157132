// The archives of a recording's ring in the order they were written, oldest first, read from
// what lies on disk: the ring's file names (BASE.Zip, BASE.001.Zip, ...) and the numbers of the
// segment entries in each (NAME.000 .. NAME.099). The writer fills archive 0, 1, 2, ... with 100
// segments each and, at the end of the ring, starts again at 0, replacing the archive it comes
// to; so the newest archive is the first one not yet full, the oldest the one after it. When
// every archive is full the newest is the one written last (latest modification time).
#pragma once

#include "RecordingRing.h"

#include <QString>
#include <vector>

class ZipReader;

namespace recordring {

struct RingArchive {
    QString path;
    int number = 0;       // place in the ring: 0 for BASE.Zip, 1 for BASE.001.Zip, ...
    bool missing = false; // no file, where the ring should have one
};

// The ring's archives among its first ring.archives() names, oldest first. An archive number that lies
// within the ring but has no file is listed as missing, except the one after a full newest
// archive, which the writer removes when it moves on to it. Empty when no archive exists.
// Only the ring's own archives count: a file at one of its names that carries another ring's
// identity (the first archive of a ring "BASE.NNN", say) is left out as if it were not there,
// and its path goes to foreign. The ring's identity is that of its first archive carrying one
// under the ring's name; archives without any identity count as the ring's, as they always did.
std::vector<RingArchive> Order(const RecordingRing &ring, std::vector<QString> *foreign = nullptr);

// The ring found on disk from the path of its first archive (BASE.Zip, any case of the
// extension) or its base: of any size a ring can have, its identity not known.
RecordingRing RingOf(const QString &input);

// The archive's entries in the order of their segment numbers (the three digits after the
// last dot of the name); entries without such a number follow in the archive's order.
std::vector<int> EntryOrder(const ZipReader &archive);

} // namespace recordring
