// Advice to the system about large buffers (a node array of hundreds of MiB, a whole archive
// read in memory), so their pages cost less: advice only, a buffer works the same without it.
#pragma once

#include <cstddef>

namespace memoryadvice {

// Asks for the buffer's whole 2 MiB stretches to be backed by huge pages, so the CPU's address
// cache covers it and the kernel clears it in fewer, larger faults.
void HugePages(void *memory, size_t bytes);

// A buffer of at least bytes bytes that starts on a 2 MiB boundary, advised as HugePages does,
// so all of it can be backed by huge pages (a picture filled at once, where a first touch of
// each 4 KiB page would cost more than the fill); null when there is no memory. Freed with
// std::free.
void *AllocateHuge(size_t bytes);

} // namespace memoryadvice
