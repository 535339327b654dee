// The support library's own part of a screen: the resource manager and the pools that it lends from.
#pragma once

#include "common/services/circular_buffer.h"
#include "common/services/device_memory.h"
#include "common/services/rm_types.h"
#include "sim/dri_support/window_system.h"

#include <atomic>
#include <list>
#include <mutex>

namespace sim {

struct PoolBufferSet {
    std::array<CBUFBuffer*, kPoolBufferCount> apsBuffers{};
    bool bLent = false;
    const void* pvLastClient = nullptr;
};

struct Screen : EGLScreenRecord {
    DeviceConfig sConfig{};
    RMContext sResourceManager;
    std::atomic<uint32_t> uLastFrameID = 0;
    std::atomic<uint32_t> uRenderTargetCount = 0;

    std::mutex poolMutex; // Taken before the resource manager's.
    std::list<PoolBufferSet> poolBufferSets;

    RMDevice Device() { return {psRMContext, hConnection}; }
};

inline Screen& ScreenFrom(EGLScreenRecord* psRecord)
{
    return static_cast<Screen&>(*psRecord);
}

void DestroyPoolBuffers(PoolBufferSet& set);

// Zeroed memory that the GPU can read and write; null on failure.
DeviceMemory AllocateSurfaceMemory(const EGLScreenRecord& screen, uint64_t uSize, const char* pszName);

} // namespace sim
