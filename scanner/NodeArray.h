// The memory of the main window's node array. An array of millions of records (a load of a
// 32 MiB segment takes about 220 MB) is asked of the kernel in 2 MiB pages where it has them,
// so filling it costs about a hundred page faults instead of one per 4 KiB. The records are
// left uncleared, as new[] leaves them.
#pragma once

#include "LaserNode.h"

#include <cstddef>
#include <memory>

// An array of count records, or null when there is no memory for it.
std::unique_ptr<LaserNode[]> AllocateNodeArray(size_t count);

// Asks for 2 MiB pages for the whole such pages inside bytes at memory, for any large buffer
// that is filled at once (an inflated archive entry too). Only advice: without huge pages the
// memory works as before.
void AdviseHugePages(void *memory, size_t bytes);
