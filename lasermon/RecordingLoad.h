// Decoding a recording into a node store a piece at a time, the one way every load goes (the
// file given at start, the open button, stepping between an archive's entries): an archive
// entry is inflated a piece at a time and a raw stream file read a piece at a time, each piece
// decoded into a store sized for the whole, so the file is never held whole and the memory a
// load takes beside its nodes stays small whatever the file's size. Qt Core only.
#pragma once

#include "HistoryData.h"
#include "LaserNode.h"
#include "NodeStore.h"
#include "SegmentTime.h"

#include <QString>
#include <optional>

class ZipReader;

namespace recordingload {

// How each piece is decoded: on the reading thread (which then also gets the decoder's progress
// reports), or on a second thread while the next piece is read.
enum class Decoding { OnReadingThread, BesideReading };

enum class Outcome {
    Ok,         // every byte decoded into the store (which may hold no records)
    NoStore,    // no memory for a store of the size the file needs
    Missing,    // no such file
    TooLarge,   // a raw stream file larger than a load can take
    Unreadable, // the file cannot be read, or the entry is damaged or too large (error() says why)
};

// Decodes entry index of archive into store, allocated here with room for the entry (at least
// capacity records), the nodes timed by time when given. A damaged entry may have decoded some
// records before it is found out: the store is to be dropped unless the outcome is Ok. Throws
// std::bad_alloc when memory for the pieces runs out.
Outcome DecodeEntry(ZipReader &archive, int index, const TLaserDecode &decoder, int disMax, int capacity,
                    const std::optional<segmenttime::SegmentTime> &time, Decoding decoding, NodeStore &store);

// Decodes the raw stream file at path into store as DecodeEntry does.
Outcome DecodeRawFile(const QString &path, const TLaserDecode &decoder, int disMax, int capacity,
                      const std::optional<segmenttime::SegmentTime> &time, Decoding decoding, NodeStore &store);

} // namespace recordingload
