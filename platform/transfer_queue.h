// The GPU's transfer queue: the surface records that both libraries hand to it, and the TQM calls through which the
// GL library reaches it. Every record is copied before a call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/flags.h"
#include "platform/services/types.h"
#include "platform/surface_layout.h"

enum class PixelFormat : uint32_t;
struct EGLScreenRecord;
struct RMClientState;
struct RMResource;

enum class TQSurfaceFlag : uint32_t {
    Compressed = 0x8, // FBC-compressed, and hMemory is valid
};
NJ_DECLARE_FLAGS(TQSurfaceFlag);

struct TQSurface {
    Flags<TQSurfaceFlag> uFlags;
    uint64_t uDevAddr = 0; // first byte, level and slice offsets included; may be an FBC token
    ZOLSRV_MEMDESC hMemory = nullptr;
    uint64_t auChromaDevAddr[2] = {}; // second and third plane
    ZOLSRV_MEMDESC ahPlaneMemory[3] = {};
    uint32_t bMultiPlane = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uDepth = 0;
    float fDepthPosition = 0; // the slice of a Twiddled3D surface
    uint32_t uStrideInTexels = 0;
    PixelFormat ePixelFormat{};
    MemoryLayout eLayout = MemoryLayout::Linear;
    uint32_t uReserved96 = 0;
    uint32_t uSampleCount = 0; // 0 and 1 both mean single-sampled
    uint32_t uFBCMode = 0;
};
static_assert(sizeof(TQSurface) == 112);
static_assert(offsetof(TQSurface, uDevAddr) == 8 && offsetof(TQSurface, hMemory) == 16);
static_assert(offsetof(TQSurface, bMultiPlane) == 64 && offsetof(TQSurface, uWidth) == 68);
static_assert(offsetof(TQSurface, uStrideInTexels) == 84 && offsetof(TQSurface, eLayout) == 92);
static_assert(offsetof(TQSurface, uSampleCount) == 100 && offsetof(TQSurface, uFBCMode) == 104);

// x1 and y1 are exclusive. A source rectangle with y0 above y1 is read upside down.
struct TQRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

struct TQRegion {
    uint32_t uQuarterTurns = 0; // applied to the source after its flip; equals the orientation of a window surface
    TQRect sSource;
    TQRect sDest;
};
static_assert(sizeof(TQRegion) == 36);

// The two halving filters serve mipmap generation.
enum class TQFilter : uint32_t {
    Point = 1,
    HalveLinear = 2,
    HalveCubic = 3,
};

struct TQSource {
    TQSurface sSurface;
    uint32_t uReserved112 = 0;
    TQFilter eFilter = TQFilter::Point;
    uint32_t uReserved120 = 0;
    uint32_t uRegionCount = 1;
    const TQRegion* psRegions = nullptr;
};
static_assert(sizeof(TQSource) == 136 && offsetof(TQSource, eFilter) == 116 && offsetof(TQSource, psRegions) == 128);

struct TQRegionBlock {
    uint64_t uReserved = 0;
    TQRegion sRegion;
};

// What a transfer waits for, which resources it is recorded on, and what is freed after it.
struct TQCompletion {
    uint64_t uReserved0 = 0;
    ZOLSRVMemInfo* psSourceToFree = nullptr; // passes to the queue when the transfer is accepted
    uint64_t uReserved16 = 0;
    ZOLSRV_FENCE hWaitFence = kNoFence;
    RMResource* apsRead[2] = {};
    uint64_t auReserved48[2] = {};
    RMResource* psWritten = nullptr;
    uint64_t auReserved72[7] = {};
    const TQRegionBlock* psRegionBlock = nullptr;
};
static_assert(offsetof(TQCompletion, psSourceToFree) == 8 && offsetof(TQCompletion, hWaitFence) == 24);
static_assert(offsetof(TQCompletion, apsRead) == 32 && offsetof(TQCompletion, psWritten) == 64);
static_assert(offsetof(TQCompletion, psRegionBlock) == 128);

// The flags word of every transfer of the GL library; its meaning is the transfer library's.
inline constexpr uint32_t kTQMTransferFlags = 4;

// The first two calls answer non-zero when the transfer was queued.
extern "C" {
int TQMQueueTransfer(RMClientState* psClient, const TQSource* psSource, const TQSurface* psDest, uint32_t uSourceCount,
                     uint32_t uFlags, uint32_t uReserved, const TQCompletion* psCompletion);
int TQMBlitData(RMClientState* psClient, uint32_t uFlags, ZOLSRV_MEMDESC hSource, uint64_t uSourceOffset,
                ZOLSRV_MEMDESC hDest, uint64_t uDestOffset, uint64_t uBytes, uint32_t uSourceCount,
                const TQCompletion* psCompletion, uint32_t uReserved);

// Frees the source allocations that the queue has taken over.
void TQMCleanUpBufferQueue(EGLScreenRecord* psScreen, uint32_t uReserved);
}
