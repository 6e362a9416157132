// Decoding a stream that arrives piece by piece (an archive entry as it is inflated, a file as it
// is read) without holding all of it: the nodes go to a sink a block at a time and are those of
// one decode of the whole stream with room for every node. The bytes after the last end byte of
// what has come are held back until the rest of their packet or text run has come, so nothing
// is lost at a piece boundary; memory stays at a few MiB plus the longest run of text.
#pragma once

#include "LaserNode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class NodeStream {
public:
    // Receives count nodes; returns false to stop the stream.
    using Sink = std::function<bool(const LaserNode *nodes, int count)>;

    NodeStream(int disMax, Sink sink);

    // The next size bytes of the stream; false when the sink stopped it.
    bool add(const uint8_t *data, size_t size);
    // The end of the stream: decodes what is held back; false when the sink stopped it.
    bool finish();

    // Bytes decoded in one call at most (more only for a longer run of text).
    static constexpr size_t kPieceBytes = size_t(256) << 10;

private:
    // Decodes size bytes at data, which end with an end byte when more is true, in pieces cut
    // after end bytes.
    bool decode(const uint8_t *data, size_t size, bool more);

    TLaserDecode decoder_;
    int disMax_;
    Sink sink_;
    std::vector<uint8_t> held_;
    std::vector<LaserNode> nodes_;
};
