// The records a node store holds, rebuilt, for comparing them with decoded records.
#pragma once

#include "NodeStore.h"

#include <cstring>
#include <vector>

inline std::vector<LaserNode> RecordsOf(const NodeStore &store, int first, int count)
{
    std::vector<LaserNode> records;
    for (int i = first; i < first + count; ++i)
        records.push_back(store[i]);
    return records;
}

// Whether the store's records from first on are those of expected, byte for byte.
inline bool StoreHoldsAt(const NodeStore &store, int first, const std::vector<LaserNode> &expected)
{
    if (first < 0 || first + int(expected.size()) > store.count())
        return false;
    const std::vector<LaserNode> held = RecordsOf(store, first, int(expected.size()));
    return expected.empty() || std::memcmp(held.data(), expected.data(), expected.size() * sizeof(LaserNode)) == 0;
}

// A store of exactly these records.
inline NodeStore StoreOf(const std::vector<LaserNode> &records)
{
    NodeStore store;
    store.Allocate(int(records.size()));
    store.Append(records.data(), int(records.size()));
    return store;
}

// Empties store and fills it with count distance nodes (of distance 100 + index).
inline void FillStore(NodeStore &store, int count)
{
    store.Clear();
    for (int i = 0; i < count; ++i)
        store.Set(i, LaserNode{0, 0, 7, 100 + i, 0, 0, 0});
}
