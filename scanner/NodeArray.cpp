// The memory of the main window's node array.
#include "NodeArray.h"

#include "MemoryAdvice.h"

#include <new>

void AdviseHugePages(void *memory, size_t bytes)
{
    memoryadvice::HugePages(memory, bytes);
}

std::unique_ptr<LaserNode[]> AllocateNodeArray(size_t count)
{
    std::unique_ptr<LaserNode[]> nodes(new (std::nothrow) LaserNode[count]);
    AdviseHugePages(nodes.get(), count * sizeof(LaserNode));
    return nodes;
}
