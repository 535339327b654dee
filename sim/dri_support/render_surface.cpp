/*
 * Sets up, sizes and tears down the state behind a render surface. InitRenderSurface hangs a
 * SurfaceData on pvSupportData, through which DataOf finds the screen, so it must succeed before a
 * resize, a loan of pool buffers or a render target. A resize makes a fresh depth/stencil
 * allocation and writes its addresses and extents to both the surface's fields and its pixel
 * registers. Earlier allocations gather in SurfaceData until DeinitRenderSurface frees them.
 */
#include "sim/dri_support/render_surface.h"

#include "common/services/arithmetic.h"
#include "common/services/resource_manager.h"
#include "sim/services/faults.h"

#include <algorithm>

namespace sim {

bool InitRenderSurface(Screen& screen, RenderSurface& sSurface)
{
    if (ZOLSRVCreateMutex(&sSurface.hMutex) != ZOLSRV_OK)
        return false;
    sSurface.pvSupportData = new SurfaceData{screen};
    sSurface.uSampleCount = 1;
    sSurface.iAcquireFence = kNoFence;
    // The counter starts at 0, so the first surface of a screen gets 1. The increment is atomic,
    // so surfaces made on different threads get different numbers.
    sSurface.sKickEventInfo.uFrameID = ++screen.uLastFrameID;
    return true;
}

void DeinitRenderSurface(RenderSurface& sSurface)
{
    // Both releases reach the screen through DataOf, so they have to run while SurfaceData exists.
    KEGLReleasePoolBuffers(&sSurface);
    KEGLReleaseRenderTarget(&sSurface);
    // Deleted when the function ends, so the depth buffers are freed only after the resource has
    // left the resource manager.
    const std::unique_ptr<SurfaceData> psData(&DataOf(sSurface));
    RM_RemoveResource(psData->screen.Device(), sSurface.sResource);
    ZOLSRVDestroyMutex(sSurface.hMutex);
}

bool AllocateDepthBuffer(RenderSurface& sSurface, const DrawableDesc& sDesc, uint32_t uWidth, uint32_t uHeight)
{
    constexpr uint32_t kTileSize = 32;

    if (!sDesc.uDepthBits && !sDesc.uStencilBits)
        return true;

    // A plane of floats, followed by a plane of stencil bytes.
    const bool bHasStencil = sDesc.uStencilBits != 0;
    // Widened before the addition, so the sum cannot wrap. A width of 60 with an origin of 8 gives
    // 68, padded to 96.
    const uint64_t uPaddedWidth = AlignUp(uint64_t{uWidth} + sDesc.uOriginX, uint64_t{kTileSize});
    const uint64_t uPaddedHeight = AlignUp(uint64_t{uHeight} + sDesc.uOriginY, uint64_t{kTileSize});
    const uint64_t uPixels = uPaddedWidth * uPaddedHeight;
    // The sides must fit the 32-bit fields below. uPixels can wrap only when a side is larger than
    // that, which the first test catches; the second keeps five bytes per pixel within 64 bits.
    if (std::max(uPaddedWidth, uPaddedHeight) > UINT32_MAX || uPixels > UINT64_MAX / (sizeof(float) + 1))
        return false;

    SurfaceData& data = DataOf(sSurface);
    DeviceMemory memory =
        AllocateSurfaceMemory(data.screen, uPixels * (sizeof(float) + bHasStencil), "Window depth buffer");
    if (!memory)
        return false;

    sSurface.hZSBuffer = reinterpret_cast<TYXZSBuffer*>(memory.get());
    sSurface.uZSBufferAddr = memory->uDevVAddr;
    sSurface.uZSBufferWidth = Low32(uPaddedWidth);
    sSurface.uZSBufferHeight = Low32(uPaddedHeight);
    sSurface.bZSBufferMapped = sSurface.bZSContentsStored = false;
    sSurface.bHasStencil = bHasStencil;
    sSurface.bZSStoreOnFlush = true;
    sSurface.uZLSControl = hw::ZLSControl::Format(hw::DepthFormat::Float32);

    hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
    sRegisters.uDepthAddress = memory->uDevVAddr;
    // The stencil plane starts where the floats end: 128 by 96 pixels put it 49152 bytes in.
    sRegisters.uStencilAddress = bHasStencil ? memory->uDevVAddr + uPixels * sizeof(float) : 0;
    // The logarithms round up, so a padded width of 96 is stored as 7, the same as 128.
    sRegisters.uZLSSize =
        hw::ZLSSize::WidthLog2(CeilLog2(uPaddedWidth)) | hw::ZLSSize::HeightLog2(CeilLog2(uPaddedHeight));
    sRegisters.uZLSExtent =
        hw::ZLSExtent::WidthMinus1(uPaddedWidth - 1) | hw::ZLSExtent::HeightMinus1(uPaddedHeight - 1);
    sRegisters.uZLSStride = hw::ZLSStride::PixelsMinus1(uPaddedWidth - 1);
    // Comes last because the lines above still read through memory, which the move empties.
    data.depthBuffers.push_back(std::move(memory));
    return true;
}

} // namespace sim

bool KEGLCreateRenderSurface(EGLScreenRecord* psScreen, const DrawableParams*, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, RenderSurface* psSurface)
{
    return !sim::InjectedError(__func__) && sim::InitRenderSurface(sim::ScreenFrom(psScreen), *psSurface);
}

bool KEGLResizeRenderSurface(EGLScreenRecord*, const DrawableParams* psParams, uint32_t uSamples,
                             RenderSurface* psSurface, void*)
{
    if (sim::InjectedError(__func__) || !psSurface)
        return false;
    psSurface->uSampleCount = uSamples;
    return sim::AllocateDepthBuffer(*psSurface, sim::DescOf(*psSurface->psDrawable), psParams->uWidth,
                                    psParams->uHeight);
}

bool KEGLDestroyRenderSurface(EGLScreenRecord*, RenderSurface* psSurface, void*)
{
    // The surface is torn down even when an error is injected, so a reported failure leaks
    // nothing.
    sim::DeinitRenderSurface(*psSurface);
    return !sim::InjectedErrorIfNamed(__func__);
}
