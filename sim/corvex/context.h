// The stand-in back end's context: only the allocator that its blocks come from.
#pragma once

#include "platform/corvex/context.h"

#include <cstring>
#include <span>

struct CorvexContext {
    void* pvUserData;
    CorvexAllocFn pfnAlloc;
    CorvexFreeFn pfnFree;

    // Null when there is no memory.
    template <typename T>
    T* Copy(std::span<const T> items) const
    {
        void* pvBlock = pfnAlloc(pvUserData, static_cast<uint32_t>(items.size_bytes()));
        return pvBlock ? static_cast<T*>(std::memcpy(pvBlock, items.data(), items.size_bytes())) : nullptr;
    }

    template <typename T>
    T* CopyOne(const T& item) const
    {
        return Copy(std::span(&item, 1));
    }

    void Free(void* pvBlock) const
    {
        if (pvBlock)
            pfnFree(pvUserData, pvBlock);
    }
};
