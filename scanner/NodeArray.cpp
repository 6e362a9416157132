// The memory of the main window's node array.
#include "NodeArray.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
constexpr size_t kHugePage = size_t(2) << 20;

// A mapping of bytes (a multiple of kHugePage) that starts on a kHugePage boundary, so that the
// kernel can back all of it with huge pages; null when the kernel has no room.
void *MapAligned(size_t bytes)
{
    void *raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned != start)
        munmap(raw, aligned - start);
    const size_t tail = (start + bytes + kHugePage) - (aligned + bytes);
    if (tail != 0)
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    return reinterpret_cast<void *>(aligned);
}
#endif

} // namespace

void NodeArrayFree::operator()(LaserNode *nodes) const
{
#if defined(__linux__)
    if (bytes_ != 0) {
        munmap(nodes, bytes_);
        return;
    }
#endif
    delete[] nodes;
}

NodeArray AllocateNodeArray(size_t count)
{
#if defined(__linux__)
    if (count > (SIZE_MAX - 2 * kHugePage) / sizeof(LaserNode))
        return NodeArray();
    const size_t bytes = (count * sizeof(LaserNode) + kHugePage - 1) & ~(kHugePage - 1);
    if (bytes == 0)
        return NodeArray(new (std::nothrow) LaserNode[count]);
    void *memory = MapAligned(bytes);
    if (!memory)
        return NodeArray();
    madvise(memory, bytes, MADV_HUGEPAGE); // only advice: without huge pages the array still works
    return NodeArray(static_cast<LaserNode *>(memory), NodeArrayFree(bytes));
#else
    return NodeArray(new (std::nothrow) LaserNode[count]);
#endif
}
