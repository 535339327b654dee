// Result codes and handles of the GPU services. A handle points at a record that only the services know.
#pragma once

#include <cstddef>
#include <cstdint>

enum ZOLSRV_ERROR : uint32_t {
    ZOLSRV_OK = 0,
    ZOLSRV_ERROR_OUT_OF_MEMORY = 1,
    ZOLSRV_ERROR_INVALID_PARAMS = 3,
    ZOLSRV_ERROR_NOT_SUPPORTED = 6,
    ZOLSRV_ERROR_TIMEOUT = 9,
    ZOLSRV_ERROR_RETRY = 25, // a deferred task's answer when it wants to run again
    ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY = 52,
    ZOLSRV_ERROR_TRANSFER_PENDING = 172, // the transfer is queued all the same
    ZOLSRV_ERROR_RESOURCES_BUSY = 207,   // a kick or a DMA transfer can be tried again
    ZOLSRV_ERROR_TASK_CONTEXT_IN_USE = 334,
};

using DeviceAddress = uint64_t;

using ZOLSRV_CONNECTION = struct ZOLSRVConnection*;
using ZOLSRV_MEM_CONTEXT = struct ZOLSRVMemContext*;
using ZOLSRV_HEAP = struct ZOLSRVHeap*;
using ZOLSRV_MEMDESC = struct ZOLSRVMemDesc*;
using ZOLSRV_MUTEX = struct ZOLSRVMutex*;
using ZOLSRV_EVENT = struct ZOLSRVEvent*;
using ZOLSRV_CACHE_BATCH = struct ZOLSRVCacheBatch*;
using ZOLSRV_DMA_CONTEXT = struct ZOLSRVDmaContext*;
using ZOLSRV_DEVVAR_CONTEXT = struct ZOLSRVDevVarContext*;
using ZOLSRV_DEVVAR = struct ZOLSRVDevVar*;
using ZOLSRV_TASK_CONTEXT = struct ZOLSRVTaskContext*;
using ZOLSRV_HINT_STATE = struct ZOLSRVHintState*;

using ZOLSRV_FENCE = int32_t;
using ZOLSRV_TIMELINE = int32_t;

// No fence: it counts as signalled.
inline constexpr ZOLSRV_FENCE kNoFence = -1;
inline constexpr ZOLSRV_TIMELINE kNoTimeline = -1;
inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// One device allocation, as the MIW calls hand it out. The services own the record.
struct ZOLSRVMemInfo {
    ZOLSRV_MEMDESC hMemDesc;
    DeviceAddress uDevVAddr;
    uint64_t uSize; // of a sparse allocation: the reserved size
};

extern "C" const char* ZOLSRVGetErrorString(ZOLSRV_ERROR eError);
