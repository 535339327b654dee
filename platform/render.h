// The GPU-specific services for rendering: render contexts, render targets, depth/stencil buffers and the kick.
#pragma once

#include "platform/flags.h"
#include "platform/hw/bit_field.h"
#include "platform/hw/render_registers.h"
#include "platform/services/types.h"

#include <cstddef>
#include <cstdint>

struct TYXRenderContext;
struct TYXRenderTarget; // collects the scene that geometry kicks build and a render consumes
struct TYXZSBuffer;

enum class KickFlag : uint32_t {
    Render = 0x1,
    Geometry = 0x2,
    Discard = 0x8,
    LastKick = 0x20,
    HasDepthBuffer = 0x200,
    HasStencilBuffer = 0x400,
    SkipEmptyTiles = 0x800, // a tile without geometry would be stored as it was loaded
};
NJ_DECLARE_FLAGS(KickFlag);

enum class SyncAccess : uint32_t { Read = 1, Write = 2, ReadWrite = 3 };

namespace KickSampleMode {
inline constexpr BitField<uint32_t, 0, 2> SampleCountLog2;
} // namespace KickSampleMode

// Only the services know what the bits mean; they are named for when they are set.
namespace KickSetup {
inline constexpr uint32_t kAlways = 0xF;
inline constexpr uint32_t kUnormDepth = 0x800;
inline constexpr uint32_t kMultisample = 0x3000;
} // namespace KickSetup

inline constexpr uint32_t kMaxSyncEntries = 17;

struct KickCommand {
    Flags<KickFlag> uFlags;
    uint32_t uFrameID;
    uint32_t uMaxVertexConstants; // the most that a vertex program of this kick asks for
    uint32_t uReserved00C;
    uint32_t uSampleMode; // KickSampleMode
    uint32_t uSetupWord1; // KickSetup
    uint32_t uPBESampleCount;
    uint32_t uReserved01C;
    TYXRenderContext* hRenderContext;
    TYXRenderTarget* hRenderTarget;
    TYXZSBuffer* hZSBuffer;
    uint64_t uReserved038;
    ZOLSRV_FENCE iTACheckFence; // both stay the caller's
    ZOLSRV_FENCE i3DCheckFence;
    uint32_t uNumSyncEntries;
    uint32_t uReserved04C;
    uint64_t auSyncEntries[kMaxSyncEntries];
    SyncAccess aeSyncAccess[kMaxSyncEntries];
    uint32_t auClientUpdateCounts[2];
    uint8_t auReserved124[0x1AC];
    const hw::TARegisterBlock* psTARegisters;
    const hw::PixelRegisterBlock* psPixelRegisters;
    const hw::PixelRegisterBlock* psPartialRenderRegisters;
};
static_assert(offsetof(KickCommand, hRenderContext) == 0x20 && offsetof(KickCommand, iTACheckFence) == 0x40);
static_assert(offsetof(KickCommand, auSyncEntries) == 0x50 && offsetof(KickCommand, aeSyncAccess) == 0xD8);
static_assert(offsetof(KickCommand, auClientUpdateCounts) == 0x11C && offsetof(KickCommand, psTARegisters) == 0x2D0);

extern "C" {
// The support library makes these; the GL library destroys its render context itself.
ZOLSRV_ERROR TYXCreateRenderContext(ZOLSRV_CONNECTION hConnection, TYXRenderContext** phContext);
ZOLSRV_ERROR TYXDestroyRenderContext(ZOLSRV_CONNECTION hConnection, TYXRenderContext* hContext);

// The size includes the drawable's origin. A removed target lives until the kicks that use it have run.
ZOLSRV_ERROR TYXAddRenderTarget(ZOLSRV_CONNECTION hConnection, uint32_t uWidth, uint32_t uHeight, uint32_t uSamples,
                                TYXRenderTarget** phTarget);
ZOLSRV_ERROR TYXRemoveRenderTarget(ZOLSRV_CONNECTION hConnection, TYXRenderTarget* hTarget);
void TYXGetScreenXYMaxFromRenderTarget(TYXRenderTarget* hTarget, uint32_t* puMaxX, uint32_t* puMaxY);

// Backs an on-demand depth/stencil buffer with pages.
ZOLSRV_ERROR TYXAcquirePhysicalMappingZSBuffer(TYXZSBuffer* hBuffer);

// Copies the command and its register blocks before it returns. pi3DFence is null for a kick that only runs geometry.
ZOLSRV_ERROR TYXKickTA(ZOLSRV_CONNECTION hConnection, const KickCommand* psCommand, ZOLSRV_FENCE* piTAFence,
                       const char* pszTAFenceName, ZOLSRV_FENCE* pi3DFence, const char* psz3DFenceName);

// Reports that the client has waited suspiciously long for a render.
void TYXRenderContextStalled(ZOLSRV_CONNECTION hConnection, TYXRenderContext* hContext);
}
