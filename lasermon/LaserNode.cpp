/*
 * Builds the decoder with its defaults and keeps the progress sink it is handed.
 */
#include "LaserNode.h"

TLaserDecode::TLaserDecode() = default;

void TLaserDecode::SetProgressSink(ProgressSink sink)
{
    progressSink_ = std::move(sink);
}

int TLaserDecode::Decode(LaserNode *, int, const uint8_t *, int, int) const
{
    return 0; // not yet written
}
