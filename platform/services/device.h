// Finding and connecting to a GPU, and what can be asked of it.
#pragma once

#include "platform/services/types.h"

inline constexpr uint32_t kConnectionHasGttMemory = 0x40000000;

enum class CacheCoherency : uint32_t { None = 0, CpuSnooping = 1, GpuSnooping = 2, Full = 3, Emulated = 4 };
enum class SVMSupport : uint32_t { None = 0, Partial = 1, Full = 2 };

// One for each memory pool: CPU-visible, GPU-only and GTT.
struct ZOLSRVVramStatus {
    uint64_t uBase;
    uint64_t uTotalSize;
    uint64_t uFreeSize;
    uint64_t uReserved;
};
static_assert(sizeof(ZOLSRVVramStatus) == 32);
inline constexpr uint32_t kMemoryPoolCount = 3;

extern "C" {
// Returns how many indices it wrote.
uint32_t ZOLSRVGetDevices(uint32_t* puIndices, uint32_t uCapacity);
ZOLSRV_ERROR ZOLSRVConnectionCreateDevice(ZOLSRV_CONNECTION* phConnection, uint32_t uIndex, uint32_t uFlags);
ZOLSRV_ERROR ZOLSRVDisconnect(ZOLSRV_CONNECTION hConnection);

bool ZOLCheckConnectionFlag(ZOLSRV_CONNECTION hConnection, uint32_t uFlag);
CacheCoherency ZOLSRVGetCacheCoherencySupport(ZOLSRV_CONNECTION hConnection);
SVMSupport ZOLSRVGetSVMAllocationSupport(ZOLSRV_CONNECTION hConnection);
ZOLSRV_ERROR ZOLSRVGetVramStatus(ZOLSRV_CONNECTION hConnection, ZOLSRVVramStatus asStatus[kMemoryPoolCount]);
ZOLSRV_ERROR ZOLSRVGetDevClockSpeed(ZOLSRV_CONNECTION hConnection, uint32_t* puHertz);
// With a capacity of 0 it gives the count alone.
ZOLSRV_ERROR ZOLSRVGetMultiCoreInfo(ZOLSRV_CONNECTION hConnection, uint32_t uCapacity, uint32_t* puCoreCount,
                                    uint64_t* puCoreCaps);

// The global event object wakes its waiters whenever the GPU completes work, and after a short time in any case.
ZOLSRV_ERROR ZOLSRVAcquireGlobalEventHandle(ZOLSRV_CONNECTION hConnection, ZOLSRV_EVENT* phEvent);
ZOLSRV_ERROR ZOLSRVReleaseGlobalEventHandle(ZOLSRV_CONNECTION hConnection, ZOLSRV_EVENT hEvent);
ZOLSRV_ERROR ZOLSRVEventObjectWait(ZOLSRV_CONNECTION hConnection, ZOLSRV_EVENT hEvent);

// A device variable is a word that the GPU writes and the CPU reads.
ZOLSRV_ERROR ZOLSRVDevVarContextCreate(ZOLSRV_CONNECTION hConnection, ZOLSRV_DEVVAR_CONTEXT* phContext);
void ZOLSRVDevVarContextDestroy(ZOLSRV_DEVVAR_CONTEXT hContext);
ZOLSRV_ERROR ZOLSRVDevVarAlloc(ZOLSRV_DEVVAR_CONTEXT hContext, ZOLSRV_DEVVAR* phVar, uint32_t uInitialValue,
                               const char* pszName);
void ZOLSRVDevVarFree(ZOLSRV_DEVVAR hVar);
uint32_t ZOLSRVDevVarGet(ZOLSRV_DEVVAR hVar);

// Reading the reason clears it; 0 means no error.
ZOLSRV_ERROR TYXGetLastDeviceError(ZOLSRV_CONNECTION hConnection, uint32_t* puReason);
ZOLSRV_ERROR TYXInvalidateFBSCTable(ZOLSRV_MEM_CONTEXT hMemContext, uint64_t uEntryGroupMask, bool bWait);
}
