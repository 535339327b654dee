// When a surface's depth and stencil planes are loaded into the tiles and stored back.
#pragma once

#include "common/winsys/render_surface.h"

enum class ZLSPhase {
    StartOfFrame,
    MidFrameRender, // drawing goes on after the render, so the planes have to survive it
};

// The values of the ExternalZBufferMode hint, which concerns windows only.
enum class ExternalZBufferMode : uint32_t {
    AlwaysOnDemand = 0, // loaded and stored by every render; the pages are acquired on first use
    WhenNeededOnDemand = 1,
    Always = 2,
    WhenNeeded = 3, // stored by a mid-frame render only, and loaded after one
    Untouched = 4,
};

// False, with the surface unchanged, when the buffer's pages cannot be had.
bool SetupZLSRegs(ExternalZBufferMode eMode, RenderSurface& sSurface, ZLSPhase ePhase);

inline hw::DepthFormat DepthFormatOf(const RenderSurface& sSurface)
{
    return hw::ZLSControl::Format.Get<hw::DepthFormat>(sSurface.uZLSControl);
}

inline bool IsStencilPackedWithDepth(const RenderSurface& sSurface)
{
    return DepthFormatOf(sSurface) == hw::DepthFormat::Unorm24 &&
           hw::ZLSSize::StencilPackedWithDepth.Test(sSurface.sPixelRegisters.uZLSSize);
}
