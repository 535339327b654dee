// Growing a record pool of the resource manager. The caller holds its mutex.
#pragma once

#include "common/services/host_memory.h"

enum class PoolGrowth { Grown, AtLimit, OutOfMemory };

template <typename Pool>
PoolGrowth GrowPool(Pool& pool)
{
    if (pool.uChunkCount == pool.chunks.size())
        return PoolGrowth::AtLimit;
    auto& chunk = pool.chunks[pool.uChunkCount];
    chunk = TryNewArray<std::remove_reference_t<decltype(chunk[0])>>(Pool::kChunkSize);
    if (!chunk)
        return PoolGrowth::OutOfMemory;

    for (uint32_t i = 0; i < Pool::kChunkSize; ++i)
        pool.free.PushBack(chunk[i]);
    ++pool.uChunkCount;
    return PoolGrowth::Grown;
}
