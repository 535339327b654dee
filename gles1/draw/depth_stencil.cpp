/*
 * Decides which load and store bits a surface's depth and stencil control word carries, at the
 * start of a frame and for a render in its middle. A framebuffer object goes by the planes that
 * have an address and by whether their contents were stored, a window by the mode hint. Pages of
 * an on-demand window buffer are acquired before the word is changed.
 */
#include "gles1/draw/depth_stencil.h"

#include "common/services/log.h"

using namespace hw::ZLSControl;

namespace {

uint32_t FramebufferObjectControl(const RenderSurface& sSurface, ZLSPhase ePhase)
{
    const hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
    const uint32_t uPlanes = (sRegisters.uDepthAddress ? kLoadDepth | kStoreDepth : 0) |
                             (sRegisters.uStencilAddress ? kLoadStencil | kStoreStencil : 0);
    // A mid-frame render adds stores to the word in force. A new frame starts over from uZLSBase,
    // so stores added during the last frame do not carry over.
    if (ePhase == ZLSPhase::MidFrameRender)
        return sSurface.uZLSControl | (uPlanes & kStores);
    return sSurface.uZLSBase | (sSurface.bZSContentsStored ? uPlanes & kLoads : 0);
}

uint32_t WindowControl(ExternalZBufferMode eMode, const RenderSurface& sSurface, ZLSPhase ePhase)
{
    // Stencil packed into the depth format has no plane of its own, yet needs the stencil bits as
    // well.
    const bool bStencil = sSurface.bHasStencil || IsStencilPackedWithDepth(sSurface);
    const uint32_t uLoads = bStencil ? kLoads : kLoadDepth;
    const uint32_t uStores = bStencil ? kStores : kStoreDepth;
    const uint32_t uControl = sSurface.uZLSControl;

    switch (eMode) {
    case ExternalZBufferMode::AlwaysOnDemand:
    case ExternalZBufferMode::Always:
        // A mid-frame render leaves the loads alone: a folded clear may have turned them off.
        return uControl | uStores | (ePhase == ZLSPhase::StartOfFrame ? uLoads : 0);
    case ExternalZBufferMode::WhenNeededOnDemand:
    case ExternalZBufferMode::WhenNeeded:
        if (ePhase == ZLSPhase::MidFrameRender)
            return uControl | uStores;
        // A new frame loads only what a mid-frame render has stored, and begins without stores.
        return (sSurface.bZSContentsStored ? uControl | uLoads : uControl & ~kLoads) & ~kStores;
    case ExternalZBufferMode::Untouched: return uControl;
    }
    NJ_ERROR("SetupZLSRegs: Bad external Z Buffer Mode (%d)", static_cast<int>(eMode));
    return uControl;
}

} // namespace

bool SetupZLSRegs(ExternalZBufferMode eMode, RenderSurface& sSurface, ZLSPhase ePhase)
{
    if (!sSurface.IsWindow()) {
        sSurface.uZLSControl = FramebufferObjectControl(sSurface, ePhase);
        return true;
    }
    if (!sSurface.hZSBuffer)
        return true;

    const uint32_t uControl = WindowControl(eMode, sSurface, ePhase);
    const bool bOnDemand =
        eMode == ExternalZBufferMode::AlwaysOnDemand || eMode == ExternalZBufferMode::WhenNeededOnDemand;
    // Pages are acquired once, and only when something is to be loaded or stored.
    if (bOnDemand && (uControl & (kLoads | kStores)) && !sSurface.bZSBufferMapped) {
        if (TYXAcquirePhysicalMappingZSBuffer(sSurface.hZSBuffer) != ZOLSRV_OK) {
            NJ_ERROR("SetupZLSRegs: Failed to get physical pages for ZS buffer");
            return false;
        }
        sSurface.bZSBufferMapped = true;
    }
    sSurface.uZLSControl = uControl;
    return true;
}
