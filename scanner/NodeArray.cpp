// The memory of the main window's node array.
#include "NodeArray.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void AdviseHugePages(void *memory, size_t bytes)
{
#if defined(__linux__)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (memory && last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

std::unique_ptr<LaserNode[]> AllocateNodeArray(size_t count)
{
    std::unique_ptr<LaserNode[]> nodes(new (std::nothrow) LaserNode[count]);
    AdviseHugePages(nodes.get(), count * sizeof(LaserNode));
    return nodes;
}
