// Advice to the system about large buffers (a node array of hundreds of MiB, a whole archive
// read in memory), so their pages cost less: advice only, a buffer works the same without it.
#pragma once

#include <cstddef>

namespace memoryadvice {

// Asks for the buffer's whole 2 MiB stretches to be backed by huge pages, so the CPU's address
// cache covers it and the kernel clears it in fewer, larger faults.
void HugePages(void *memory, size_t bytes);
// Has the kernel map (and clear) the buffer's whole pages now, ahead of their first writer. It
// only fills in the page tables and never writes into a page, so it may run beside a thread that
// writes the buffer; a page reached first is left as it is. Where the system cannot, nothing
// happens.
void MapAhead(void *memory, size_t bytes);

} // namespace memoryadvice
