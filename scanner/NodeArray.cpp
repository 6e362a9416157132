// The memory of the main window's node array.
#include "NodeArray.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

std::unique_ptr<LaserNode[]> AllocateNodeArray(size_t count)
{
    std::unique_ptr<LaserNode[]> nodes(new (std::nothrow) LaserNode[count]);
#if defined(__linux__)
    // Only advice, on the whole 2 MiB pages inside the array: without huge pages it still works.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(nodes.get());
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + count * sizeof(LaserNode)) & ~(kHugePage - 1);
    if (nodes && last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    return nodes;
}
