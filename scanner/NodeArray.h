// The memory of the main window's node array. An array of millions of records (a load of a
// 32 MiB segment takes about 220 MB) comes straight from the kernel, asked for in 2 MiB pages
// where the kernel has them, so filling it costs about a hundred page faults instead of one per
// 4 KiB. The records are left uncleared, as a plain new[] leaves them.
#pragma once

#include "LaserNode.h"

#include <cstddef>
#include <memory>

class NodeArrayFree {
public:
    explicit NodeArrayFree(size_t bytes = 0) : bytes_(bytes) {}
    void operator()(LaserNode *nodes) const;

private:
    size_t bytes_; // the mapping's length; 0 for an array from operator new
};

using NodeArray = std::unique_ptr<LaserNode[], NodeArrayFree>;

// An array of count records, or null when there is no memory for it.
NodeArray AllocateNodeArray(size_t count);
