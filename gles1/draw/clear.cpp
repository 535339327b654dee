// glClear. What cannot be folded into the start of the frame is drawn as a rectangle over the scissor region.
#include "common/services/log.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/scissor_region.h"
#include "gles1/draw/start_of_frame.h"
#include "gles1/draw/state_block.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

namespace {

// Clears the planes named by the caller, leaving out those that are masked off or that the
// framebuffer lacks. The remaining mask goes through PrepareToDraw, and planes still set
// afterwards are drawn as a rectangle. For that the scissor region is sent first, then the state
// block, then the vertices. The rectangle replaces state of ordinary draws, so the groups it
// touches are marked dirty for the next one.
ClearMask WritablePlanes(const GLES1Context& gc, GLbitfield uBuffers)
{
    const FramebufferConfig& sConfig = CurrentFramebufferConfig(gc);
    ClearMask uMask;
    uMask.Assign(ClearPlane::Colour, (uBuffers & GL_COLOR_BUFFER_BIT) && gc.sColour.uColourMask != 0);
    uMask.Assign(ClearPlane::Depth, (uBuffers & GL_DEPTH_BUFFER_BIT) && sConfig.uDepthBits != 0 &&
                                        !DepthControl::WriteDisable.Test(gc.sDepth.uDepthControl));
    // The stencil write mask is not tested here; ClearISPWords puts it in the stencil word
    // instead.
    uMask.Assign(ClearPlane::Stencil, (uBuffers & GL_STENCIL_BUFFER_BIT) && sConfig.uStencilBits != 0);
    return uMask;
}

ISPWords ClearISPWords(const GLES1Context& gc, ClearMask uMask)
{
    using namespace hw;
    const bool bColour = uMask.Any(ClearPlane::Colour);
    // The comparison always passes, so the rectangle reaches every sample whatever depth is
    // stored. Planes outside uMask have their writes disabled and keep their contents.
    ISPWords sWords{.uFlags = ISPFlags::ColourMask(bColour ? gc.sColour.uColourMask : 0) |
                              ISPFlags::ScissorEnable(IsScissorLimiting(gc)),
                    .uPass = ISPPass::DepthCompare(hw::CompareFunc::Always) | ISPPass::ColourWriteDisable(!bColour) |
                             ISPPass::DepthWriteDisable(uMask.None(ClearPlane::Depth)),
                    .uStencil = Stencil::kNeutral};
    if (uMask.Any(ClearPlane::Stencil)) {
        sWords.uFlags |= ISPFlags::StencilEnable(true);
        // Only the bits that the stencil plane can hold are kept: with a maximum of 255, a clear
        // value of 257 becomes 1.
        sWords.uPass |= ISPPass::StencilReference(gc.sStencil.uClearValue & MaxStencilValue(gc));
        sWords.uStencil |=
            Stencil::DepthPassOp(hw::StencilOp::Replace) | (gc.sStencil.uStencilControl & Stencil::WriteMask.kMask);
    }
    return sWords;
}

bool DrawClear(GLES1Context& gc, ClearMask uMask)
{
    PrimitiveState sState{.sISP = ClearISPWords(gc, uMask),
                          .auVertexOutputs = {hw::VertexOutputs::kPositionOnly},
                          .uFace = hw::Face::WindowCoordinates(true)};
    EmitFlags uReplaced = kPrimitiveStateGroups;
    if (uMask.Any(ClearPlane::Colour)) {
        // Needed only for colour. A failure here returns before any group is marked dirty or
        // written.
        if (SetupFragmentShaderForClear(gc, sState.sPixelState, sState.uPixelConstantData) != DrawResult::Ok)
            return false;
        uReplaced |= kPixelStateGroups;
    }

    // The next draw has to send again whatever the rectangle replaces.
    gc.uEmitDirtyFlags |= uReplaced | GLES_EMITFLAG_VERTEX_PDS_CODE | GLES_EMITFLAG_VERTEX_CONSTANTS;
    // Shared groups that are already dirty go out with this block. Their flags are cleared only
    // once the write succeeds, so a failure leaves them pending.
    if (WriteStateBlock(gc, uReplaced | (gc.uEmitDirtyFlags & kSharedStateGroups), sState) != DrawResult::Ok)
        return false;
    gc.uEmitDirtyFlags.Clear(kSharedStateGroups);

    // The depth clear value is passed on with the vertices.
    if (SetupVerticesAndShaderForClear(gc, gc.sDepth.fClearValue) == DrawResult::Ok)
        return true;
    // The state block is in the control stream, and has to go with this surface's kick.
    CheckStateSpace(gc);
    return false;
}

bool ClearByDrawing(GLES1Context& gc, ClearMask uMask)
{
    if (!SetupScissorRegionForClear(gc)) {
        NJ_ERROR("glClear: Can't send drawmask for clear");
        return false;
    }
    if (!DrawClear(gc, uMask)) {
        NJ_ERROR("glClear: Can't send clear prims");
        return false;
    }
    return true;
}

} // namespace

NJ_EXPORT void glClear(GLbitfield mask)
{
    WithContext([&](GLES1Context& gc) {
        if (mask & ~GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT})
            return SetError(gc, GL_INVALID_VALUE);
        if (!RequireCompleteFramebuffer(gc))
            return;
        ClearMask uMask = WritablePlanes(gc, mask);
        // Nothing writable is left, so no frame is prepared and no error is raised.
        if (uMask.None())
            return;

        // The lock lives until the lambda ends, so it also covers the drawing below.
        const FrameLock lock = PrepareToDraw(gc, uMask);
        if (!lock.IsHeld())
            NJ_ERROR("glClear: Can't prepare to draw");
        else if (uMask.Any() && !ClearByDrawing(gc, uMask))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}
