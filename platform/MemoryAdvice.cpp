// Memory advice over madvise.
#include "MemoryAdvice.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace memoryadvice {

namespace {

// The whole pages of size page within [memory, memory + bytes) given as advice.
void Advise(void *memory, size_t bytes, uintptr_t page, int advice)
{
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + bytes) & ~(page - 1);
    if (memory && end > first)
        madvise(reinterpret_cast<void *>(first), end - first, advice);
}

} // namespace

constexpr size_t kHugePage = size_t(2) << 20;

void HugePages(void *memory, size_t bytes)
{
    Advise(memory, bytes, kHugePage, MADV_HUGEPAGE);
}

void *AllocateHuge(size_t bytes)
{
    const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *memory = std::aligned_alloc(kHugePage, whole);
    HugePages(memory, whole);
    return memory;
}

} // namespace memoryadvice
