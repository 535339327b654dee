// The description of the buffers that a drawable renders into and reads from. The support library fills it for a
// window; the GL library builds one for each framebuffer object.
#pragma once

#include "platform/flags.h"
#include "platform/services/types.h"
#include "platform/surface_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum class PixelFormat : uint32_t;
struct RenderSurface;

enum class DrawableType : uint32_t {
    Ordinary = 0,
    ClientVisible = 1, // others may read it at any time, so glFinish waits for everything
};

enum class DrawableFlag : uint32_t {
    Unusable = 0x1,
    Compressed = 0x2, // also means that a kick lists the buffers' memory handles among its sync entries
};
NJ_DECLARE_FLAGS(DrawableFlag);

using FBCClearValue = std::array<uint32_t, 4>;
using FBCClearValues = std::array<FBCClearValue, 3>;

// The previous buffer holds the contents that a new frame starts from. It has the render buffer's address when there
// is nothing to carry over.
struct DrawableParams {
    SurfaceOrientation eOrientation{}; // BottomUp exactly for framebuffer objects
    uint32_t uWidth = 0;               // as GL sees it
    uint32_t uHeight = 0;
    uint32_t uReserved0C = 0;
    uint32_t uStrideInBytes = 0;
    uint32_t uReserved14 = 0;
    uint32_t uByteOffset = 0; // of the first pixel in hMemory
    uint32_t uReserved1C = 0;
    uint64_t uBufferID = 0;
    uint64_t auReserved28[2] = {};
    uint64_t uDevAddr = 0; // the GL library replaces it with the FBC state word of a compressed window buffer
    uint64_t auReserved40[2] = {};
    ZOLSRV_MEMDESC hMemory{};
    uint64_t auReserved58[2] = {};
    PixelFormat ePixelFormat{};
    uint32_t uReserved6C = 0;
    MemoryLayout eLayout{};
    uint32_t uFBCMode = 0;
    uint32_t uReserved78 = 0;
    ZOLSRV_FENCE iAcquireFence = kNoFence; // both fences stay the support library's
    ZOLSRV_FENCE iPrevAcquireFence = kNoFence;
    uint32_t uReserved84 = 0;
    SurfaceOrientation ePrevOrientation{};
    uint32_t uPrevWidth = 0;
    uint32_t uPrevHeight = 0;
    uint32_t uPrevStrideInBytes = 0;
    uint64_t uReserved98 = 0;
    uint64_t uPrevBufferID = 0;
    uint64_t auReservedA8[2] = {};
    uint64_t uPrevDevAddr = 0;
    uint64_t auReservedC0[2] = {};
    ZOLSRV_MEMDESC hPrevMemory{};
    uint64_t auReservedD8[2] = {};
    PixelFormat ePrevPixelFormat{};
    uint32_t uPrevFBCMode = 0;
    RenderSurface* psRenderSurface = nullptr;
    DrawableType eType{};
    Flags<DrawableFlag> uFlags;
    uint32_t uOriginX = 0; // of the drawable within its render target
    uint32_t uOriginY = 0;
    FBCClearValues asFBCClearValues{};
    FBCClearValues asPrevFBCClearValues{};

    constexpr bool IsFramebufferObject() const { return eOrientation == SurfaceOrientation::BottomUp; }
};
static_assert(sizeof(DrawableParams) == 360);
static_assert(offsetof(DrawableParams, uBufferID) == 0x20 && offsetof(DrawableParams, uDevAddr) == 0x38);
static_assert(offsetof(DrawableParams, hMemory) == 0x50 && offsetof(DrawableParams, ePixelFormat) == 0x68);
static_assert(offsetof(DrawableParams, iAcquireFence) == 0x7C && offsetof(DrawableParams, ePrevOrientation) == 0x88);
static_assert(offsetof(DrawableParams, uPrevBufferID) == 0xA0 && offsetof(DrawableParams, uPrevDevAddr) == 0xB8);
static_assert(offsetof(DrawableParams, hPrevMemory) == 0xD0 && offsetof(DrawableParams, ePrevPixelFormat) == 0xE8);
static_assert(offsetof(DrawableParams, psRenderSurface) == 0xF0 && offsetof(DrawableParams, uOriginX) == 0x100);
static_assert(offsetof(DrawableParams, asPrevFBCClearValues) == 0x138);

// The planes of a draw target. EGL passes a window's to make-current.
struct FramebufferConfig {
    uint32_t uSamples = 0; // 0 without multisampling
    uint32_t uReserved1 = 0;
    uint32_t uRedBits = 0;
    uint32_t uGreenBits = 0;
    uint32_t uBlueBits = 0;
    uint32_t uAlphaBits = 0;
    uint32_t uColourBits = 0;
    uint32_t uDepthBits = 0;
    uint32_t uStencilBits = 0;
    uint32_t uReserved9 = 0;
    uint32_t uIsYUV = 0;
    uint32_t uReserved11 = 0;
};
static_assert(sizeof(FramebufferConfig) == 48);
