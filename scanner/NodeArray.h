// Memory for millions of records (the window's node store, an array of 20-byte node records),
// asked of the kernel in 2 MiB pages where it has them, so filling it costs a page fault per
// 2 MiB instead of one per 4 KiB. The records are left uncleared, as new[] leaves them.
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
