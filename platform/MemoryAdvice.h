// Advice to the system about large buffers (a node array of hundreds of MiB, a whole archive
// read in memory), so their pages cost less: advice only, a buffer works the same without it.
#pragma once

#include <cstddef>

namespace memoryadvice {

// Asks for the buffer's whole 2 MiB stretches to be backed by huge pages, so the CPU's address
// cache covers it and the kernel clears it in fewer, larger faults.
void HugePages(void *memory, size_t bytes);

} // namespace memoryadvice
