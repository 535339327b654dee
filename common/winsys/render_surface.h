// The render target of a window or of a framebuffer object, with the state of the frame being recorded for it. The
// support library shares the record, so its layout is fixed. hMutex comes after the display's lock and before the share
// group's and the resource manager's.
//
// The frame's fields (all but those marked "support", sResource and hMutex) belong to the thread of the context that
// opens, kicks and closes its frames, and no other thread reads them:
// - a window's frame: EGL lets a surface be current to one thread at a time, as its draw or its read surface, and hands
//   it from one thread to the next under its display mutex, so one thread at a time reaches the frame, and its flushes,
//   finishes, swaps and reads take no lock. The frame may still be another context's than the caller's: the one that
//   opened it (psOwnerGC) may have let go of the window since, which renders the frame, or leaves it open if that
//   fails. psOwnerGC is stored only under hMutex, by a draw of the context whose draw surface the window is. A draw
//   that finds its own frame open holds nothing (FrameLock), as nobody else stores the owner it has just read; one that
//   opens a frame or continues another context's holds hMutex. A flush of a window that is not the caller's draw
//   surface (SurfaceFlushLock) also holds hMutex, reads psOwnerGC, and reads or writes the rest only when the frame is
//   its own. A context that binds the pbuffer as a texture, on any thread, waits through sResource for what the owner
//   has kicked, and looks at nothing else;
// - a framebuffer object's surface is one context's, which alone opens, kicks and closes frames on it.
// sResource is the resource manager's, guarded by its mutex.
#pragma once

#include "common/services/circular_buffer.h"
#include "common/services/rm_types.h"
#include "platform/hw/pbe_state.h"
#include "platform/hw/render_registers.h"
#include "platform/kick_event.h"
#include "platform/render.h"
#include "platform/services/types.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct EGLDrawable;
struct FrameBufferObject;

struct ScissorRect {
    uint32_t uX;
    uint32_t uY;
    uint32_t uWidth;
    uint32_t uHeight;

    friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// Starts zeroed. The support library writes the fields marked "support".
struct RenderSurface {
    uint64_t uPad000;
    bool bClearFoldable; // nothing of the open frame has been kicked
    uint8_t auPad009[0x7];
    TYXRenderTarget* hRenderTarget;          // support
    TYXRenderTarget* hRenderTargetMS;        // support
    uint64_t auSyncEntries[kMaxSyncEntries]; // of the external images that the frame samples
    uint32_t uNumSyncEntries;
    ZOLSRV_FENCE iAcquireFence;
    bool bLoadPreviousBuffer;
    uint8_t auPad0B1[0x7];
    TYXZSBuffer* hZSBuffer; // support; windows only
    uint64_t uZSBufferAddr; // support
    // The window's size that its depth buffer was last made for: the size that the window had when a context first
    // took it (bSized), before any swap could change it, and then each size that a resize gave it.
    uint32_t uSizedWidth;
    uint32_t uSizedHeight;
    bool bSized;
    uint8_t auPad0D1[0xF];
    bool bZSBufferMapped;
    uint32_t uZSBufferWidth;  // support
    uint32_t uZSBufferHeight; // support
    uint8_t auPad0EC[0x14];
    uint32_t uZLSBase;      // the load-store bits that each frame of a framebuffer object starts with
    bool bZSContentsStored; // an earlier render left depth or stencil worth loading
    uint8_t auPad105[0x53];
    std::array<CBUFBuffer*, kPoolBufferCount> apsPoolBuffers; // support
    uint64_t uPad190;
    uint32_t uPBEAddressLow;
    uint32_t uPBEWord1;
    hw::PBEAccumMode uPBEAccumMode;
    uint8_t auPad1A4[0xA0];
    uint32_t uPBESampleCount;
    bool bDither; // what the pixel event program was built for
    uint8_t auPad249[0x7];
    uint32_t auRegionClip[2];
    uint32_t uScreenExtent;
    uint32_t uKickSetupWord1;
    uint32_t uZLSControl; // support sets a window's depth format
    uint32_t uPad264;
    bool bCoeffProgramPresent;
    uint64_t uPDSPixelWord0; // hw::PixelPrograms
    uint64_t uPDSPixelWord1; // hw::PixelSizes
    uint64_t uPixelSecondaryData;
    bool bFragmentReload;  // the three words above are stale
    uint32_t uSampleCount; // support
    bool bMultisampleRead; // support: pixel programs read the tile per sample
    uint8_t auPad291[0x4];
    bool bFrameStarted;
    uint8_t auPad296[0x21];
    bool bDrawableParamsValid; // fetched since the last swap
    uint32_t uGeometryPending; // non-zero when geometry was written since the last kick
    uint8_t auPad2BC[0x4C];
    bool bSurfaceReset; // the frame's sample count and dither state are settled
    bool bScissorFull;
    ScissorRect auScissorRect;
    uint32_t uScissorIndex;
    uint32_t uPad320;
    uint32_t uDepthBiasIndex;
    float fDepthBiasUnits;
    float fDepthBiasFactor;
    uint64_t uPad330;
    ZOLSRV_MUTEX hMutex;     // support
    void* pvSupportData;     // support
    EGLDrawable* psDrawable; // support; null for a framebuffer object
    bool bZSStoreOnFlush;    // support
    bool bHasStencil;        // support
    uint8_t auPad352[0x7];
    bool bKickEventFlag; // support
    uint32_t uFrameCount;
    bool bColourFastCleared;
    bool bDepthCleared;
    bool bStencilCleared;
    bool bColourClearedByBGObject;
    hw::FastClearColour auFastClearColour;
    uint8_t auPad384[0x20];
    uint32_t auSupportPendingWords[2]; // support
    uint8_t auPad3AC[0x24];
    // A window's: its context's default framebuffer. A framebuffer object's: the object, set when the surface is made
    // for one context and cleared by that context, or by the last holder, once the object has let go of it.
    FrameBufferObject* psFrameBuffer;
    RMClientState* psOwnerGC; // opened the current frame
    uint8_t auPad3E0[0x58];
    uint32_t uThrottleDepth; // support; how many frames back a render waits for, 0 for the device's default
    RMJobOwner sJobs;
    RMResource sResource;
    uint8_t auPadResource[0x158 - sizeof(RMResource)];
    TYXRenderContext* hRenderContext;
    KickEventInfo sKickEventInfo;
    uint8_t auPad6A8[0x40];
    hw::TARegisterBlock sTARegisters;
    hw::PixelRegisterBlock sPixelRegisters; // support sets a window's depth/stencil words

    bool IsWindow() const { return psDrawable != nullptr; }
    uint32_t FrameID() const { return sKickEventInfo.uFrameID; }
    TYXRenderTarget* CurrentRenderTarget() const { return uSampleCount > 1 ? hRenderTargetMS : hRenderTarget; }

    static RenderSurface& FromJobOwner(RMJobOwner& owner)
    {
        return *reinterpret_cast<RenderSurface*>(reinterpret_cast<std::byte*>(&owner) - offsetof(RenderSurface, sJobs));
    }
};
static_assert(sizeof(RenderSurface) == 2440);
static_assert(offsetof(RenderSurface, auSyncEntries) == 0x20 && offsetof(RenderSurface, hZSBuffer) == 0xB8);
static_assert(offsetof(RenderSurface, uZSBufferWidth) == 0xE4 && offsetof(RenderSurface, uZLSBase) == 0x100);
static_assert(offsetof(RenderSurface, apsPoolBuffers) == 0x158 && offsetof(RenderSurface, uPBEAddressLow) == 0x198);
static_assert(offsetof(RenderSurface, uPBESampleCount) == 0x244 && offsetof(RenderSurface, uZLSControl) == 0x260);
static_assert(offsetof(RenderSurface, uPDSPixelWord0) == 0x270 && offsetof(RenderSurface, uSampleCount) == 0x28C);
static_assert(offsetof(RenderSurface, bFrameStarted) == 0x295 && offsetof(RenderSurface, uGeometryPending) == 0x2B8);
static_assert(offsetof(RenderSurface, auScissorRect) == 0x30C && offsetof(RenderSurface, hMutex) == 0x338);
static_assert(offsetof(RenderSurface, psDrawable) == 0x348 && offsetof(RenderSurface, bKickEventFlag) == 0x359);
static_assert(offsetof(RenderSurface, auFastClearColour) == 0x364);
static_assert(offsetof(RenderSurface, auSupportPendingWords) == 0x3A4);
static_assert(offsetof(RenderSurface, psFrameBuffer) == 0x3D0 && offsetof(RenderSurface, uThrottleDepth) == 0x438);
static_assert(offsetof(RenderSurface, sJobs) == 0x440 && offsetof(RenderSurface, sResource) == 0x450);
static_assert(offsetof(RenderSurface, hRenderContext) == 0x5A8 && offsetof(RenderSurface, sTARegisters) == 0x6E8);
static_assert(offsetof(RenderSurface, sPixelRegisters) == 0x788);
