// The record that the window-system support library keeps for one device and hands to every GL context made on it.
// Only the two counts change after it is made, and both atomically.
#pragma once

#include "platform/flags.h"
#include "platform/services/types.h"

struct RMContext;
struct RMQueue;

// Besides these, the placement word has one bit for each kind of circular buffer that goes to host memory.
namespace BufferPlacement {
inline constexpr uint32_t RetryInHostMemory = 0x20000000;
inline constexpr uint32_t GpuWritable = 0x40000000;
inline constexpr uint32_t Snooped = 0x80000000;
} // namespace BufferPlacement

enum class StagingFlag : uint32_t { KickWaitsForDma = 0x8 };

struct DeviceConfig {
    uint32_t uBufferSizeDivisor;
    bool bDivideBufferSizes;
    bool bStageBuffers; // circular buffers are written in host memory and copied by DMA
    Flags<StagingFlag> uStagingFlags;
    uint32_t uDmaThreshold; // shorter staged ranges are copied by the CPU
    uint32_t uBufferPlacement;
    bool bNoFencePruning;   // merges keep inputs that have already signalled
    bool bZeroSharedMemory; // exportable and sparse memory is asked for zeroed
};

struct ScreenHeap {
    ZOLSRV_HEAP hHeap;
    DeviceAddress uBase;
};

struct EGLScreenRecord {
    ZOLSRV_CONNECTION hConnection;
    ZOLSRV_MEM_CONTEXT hMemContext; // for sparse allocations and the compression state cache
    const DeviceConfig* psConfig;
    ZOLSRV_DMA_CONTEXT hDmaContext;
    ScreenHeap sControlStreamHeap;
    ScreenHeap sPDSHeap;
    ScreenHeap sUSCHeap;
    ScreenHeap sTextureStateHeap;
    ScreenHeap sFBCHeap;
    ZOLSRV_HEAP hGeneralHeap;
    RMContext* psRMContext;
    RMQueue* psTransferQueue;
    RMQueue* psSoftwareQueue; // may be null
    int32_t iFBCEntryCount;
    uint8_t auSupportPrivate[372];
    int32_t iFramebufferCount;
};
static_assert(offsetof(EGLScreenRecord, hConnection) == 0);
static_assert(offsetof(EGLScreenRecord, hGeneralHeap) == 0x70);
static_assert(offsetof(EGLScreenRecord, iFramebufferCount) == 520);
