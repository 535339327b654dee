// One device allocation and the table of all of them. MemoryLock() guards the table and every record in it.
#pragma once

#include "sim/services/address_space.h"

#include <mutex>
#include <string>
#include <vector>

struct ZOLSRVHeap {
    const char* pszName;
    sim::HeapId eId;
};

enum class Backing { Heap, Pages, SVMRange };

// The record that the driver is given is the base, so one pointer serves as both kinds of handle.
struct ZOLSRVMemDesc : ZOLSRVMemInfo {
    std::string name;
    DeviceAddress uAddress = 0; // the driver may replace the base's copy with an FBC token
    uint8_t* puBytes = nullptr;
    Backing eBacking = Backing::Heap;
    uint32_t uPool = 0;
    uint64_t uChargedBytes = 0;
    bool bMappable = true;
    bool bExportable = false;
    int iFd = -1;
    uint32_t uCPUMappings = 0;
    uint32_t uDeviceMappings = 0;
    uint64_t uSparseChunkSize = 0;
    std::vector<bool> backedChunks;
};

namespace sim {

std::unique_lock<std::mutex> MemoryLock();

// These need the lock.

// Gives the allocation an address in the heap and enters it in the table; false when the heap is full.
bool PlaceAllocation(ZOLSRVMemDesc& allocation, HeapId eHeap, uint64_t uAlign);
void RemoveAllocation(const ZOLSRVMemDesc& allocation);
// Reports a handle that names no live allocation.
ZOLSRVMemDesc* FindAllocation(const ZOLSRVMemInfo* psHandle, const char* pszCaller);

} // namespace sim
