// Memory advice over madvise.
#include "MemoryAdvice.h"

#include <cstdint>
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

void HugePages(void *memory, size_t bytes)
{
    Advise(memory, bytes, uintptr_t(2) << 20, MADV_HUGEPAGE);
}

} // namespace memoryadvice
