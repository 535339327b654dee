// The support library's part of a render surface. The calls on one surface come from one thread at a time.
#pragma once

#include "common/winsys/render_surface.h"
#include "sim/dri_support/screen.h"

#include <vector>

namespace sim {

struct SurfaceData {
    Screen& screen;
    PoolBufferSet* psPoolBuffers = nullptr;

    // The newest is in use. A resize flushes nothing, so the others stay until the surface goes.
    std::vector<DeviceMemory> depthBuffers;
};

inline SurfaceData& DataOf(const RenderSurface& sSurface)
{
    return *static_cast<SurfaceData*>(sSurface.pvSupportData);
}

bool InitRenderSurface(Screen& screen, RenderSurface& sSurface);
void DeinitRenderSurface(RenderSurface& sSurface);

// Gives a window a new depth/stencil buffer for its present size, if it has those planes at all.
bool AllocateDepthBuffer(RenderSurface& sSurface, const DrawableDesc& sDesc, uint32_t uWidth, uint32_t uHeight);

} // namespace sim
