// Compute contexts and their kicks. The kicks of one context run in order; every call copies the records it is given.
#pragma once

#include "platform/flags.h"
#include "platform/services/types.h"

using TYX_COMPUTE_CONTEXT = struct TYXComputeContext*;

enum class ComputePriority : uint32_t { Low = 0, Medium = 1, High = 2, Realtime = 0x7FFFFFFF };

struct TYXComputeContextInfo {
    static constexpr uint32_t kTypeHost = 1;
    static constexpr uint8_t kClientOpenCL = 'C';

    uint32_t uType;
    uint32_t auReserved4[3];
    ZOLSRV_MEM_CONTEXT hMemContext;
    ComputePriority ePriority;
    int32_t iDeadline; // -1: none
    uint8_t uClient;
    DeviceAddress uRobustnessAddress; // of a TYXFaultBlock
};
static_assert(sizeof(TYXComputeContextInfo) == 48 && offsetof(TYXComputeContextInfo, hMemContext) == 16);
static_assert(offsetof(TYXComputeContextInfo, uClient) == 32);

// The device fills it in before it signals the fence of a kick that it had to abandon, and never clears it.
struct TYXFaultBlock {
    uint32_t uReason; // 0: no fault
    uint32_t uKickNumber;
};

enum class CDMKickFlag : uint32_t {
    Barriers = 0x2,
    AfterSingleCore = 0x4,
    LimitDistribution = 0x8,
    SingleCoreAtomics = 0x20,
    NoOverlap = 0x40,
    ExtraConstants = 0x100,
};
NJ_DECLARE_FLAGS(CDMKickFlag);

struct TYXComputeRegisters {
    uint64_t uReserved0;
    uint64_t uBorderColourTable; // in dwords
    DeviceAddress uStreamOffsets;
    DeviceAddress uStreamBase;
    uint32_t uStreamSize;
    uint32_t auReserved36[7];
    Flags<CDMKickFlag> uFlags;
    uint32_t uDistributionCount;
    uint32_t uRestartOffset;
    uint32_t uExecuteCount;
};
static_assert(sizeof(TYXComputeRegisters) == 80 && offsetof(TYXComputeRegisters, uFlags) == 64);

// When the kick is done, the device stores the offset in the variable.
struct TYXBufferRange {
    ZOLSRV_DEVVAR hStatus;
    uint32_t uWriteOffset;
};
static_assert(sizeof(TYXBufferRange) == 16);

struct TYXComputeKick {
    TYX_COMPUTE_CONTEXT hContext;
    uint32_t uRangeCount;           // 0 for a recorded stream, which runs to its first end word
    const TYXBufferRange* psRanges; // the control stream's comes first
    uint32_t uSharedRegisterLoad;
    uint32_t uKickNumber;
    ZOLSRV_FENCE hCheckFence; // stays the caller's
    uint32_t auReserved36[53];
    const TYXComputeRegisters* psRegisters;
};
static_assert(sizeof(TYXComputeKick) == 256 && offsetof(TYXComputeKick, hCheckFence) == 32);
static_assert(offsetof(TYXComputeKick, psRegisters) == 248);

extern "C" {
ZOLSRV_ERROR TYXCreateComputeContext(ZOLSRV_CONNECTION hConnection, const TYXComputeContextInfo* psInfo,
                                     TYX_COMPUTE_CONTEXT* phContext);
ZOLSRV_ERROR TYXDestroyComputeContext(ZOLSRV_CONNECTION hConnection, TYX_COMPUTE_CONTEXT hContext);

// The fence and its name may be null.
ZOLSRV_ERROR TYXKickCDM(ZOLSRV_CONNECTION hConnection, const TYXComputeKick* psKick, ZOLSRV_FENCE* phUpdateFence,
                        const char* pszFenceName);
ZOLSRV_ERROR TYXNotifyComputeWriteOffsetUpdate(ZOLSRV_CONNECTION hConnection, TYX_COMPUTE_CONTEXT hContext);

// Writes the GPU's compute data caches back to memory.
ZOLSRV_ERROR TYXFlushComputeData(ZOLSRV_CONNECTION hConnection, TYX_COMPUTE_CONTEXT hContext);
}
