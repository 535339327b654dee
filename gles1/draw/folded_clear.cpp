/*
 * Makes a clear at the start of a frame part of the values that the tiles start with, so that
 * nothing is drawn for it. InitClearWords writes the words of the three planes for a new frame.
 * ApplyStartOfFrameClear has FoldablePlanes decide which planes qualify, writes their words again,
 * drops the depth and stencil loads that would overwrite them, and takes the folded planes out of
 * the caller's mask; what stays in the mask has not been cleared. SetFBCDCTextureClearColor works
 * apart from this, on the compressed texture in the bound framebuffer's colour slot.
 */
#include "gles1/draw/folded_clear.h"

#include "common/services/device_memory.h"
#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/context/convert.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/depth_stencil.h"
#include "gles1/draw/fbc_clear_value.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/scissor_region.h"
#include "gles1/texture/residency.h"

#include <bit>
#include <cstring>

using namespace hw::ZLSControl;

namespace {

void GLESInitRegs(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    const PixelFormat eFormat = gc.psDrawParams->ePixelFormat;

    // With 8-bit accumulation the packed colour fills the first word and the others become zero.
    // Other formats are packed as half floats from the four components.
    if (ChooseRegisterFormat(eFormat, gc.sAppHints.bUseU8Accum) == PFORegisterFormat::UNorm8) {
        sSurface.auFastClearColour = {gc.sColour.uPackedClearColour};
    } else if (!PackClearColour(eFormat, PFORegisterFormat::F16, 0, 0, gc.sColour.afClearColour,
                                sSurface.auFastClearColour.data())) {
        NJ_ERROR("GLESInitRegs: Failed to set fast clear colour");
    }
    // When a background object does the clearing, the register copy is left alone and only the
    // surface's own copy is kept up to date.
    if (!gc.sAppHints.bUseBGObjForClear)
        sSurface.sPixelRegisters.auFastClearColour = sSurface.auFastClearColour;
}

void SetDepthClearWord(GLES1Context& gc)
{
    // The 24-bit product needs a double. A depth of 1.0 gives 16777215.5, which is cut to
    // 16777215; a float can't hold that half and would round to 16777216, one more than 24 bits
    // hold.
    constexpr double kUnorm24Max = 16777215.0;
    constexpr float kUnorm16Max = 65535.0f;
    const float fDepth = gc.sDepth.fClearValue;
    uint32_t& uWord = gc.psRenderSurface->sPixelRegisters.uDepthClear;

    switch (DepthFormatOf(*gc.psRenderSurface)) {
    case hw::DepthFormat::Unorm24: uWord = SaturateTo<uint32_t>(fDepth * kUnorm24Max + 0.5); break;
    case hw::DepthFormat::Unorm16: uWord = SaturateTo<uint32_t>(static_cast<double>(fDepth * kUnorm16Max) + 0.5); break;
    default: uWord = std::bit_cast<uint32_t>(fDepth); break;
    }
}

void SetStencilClearValue(GLES1Context& gc)
{
    // The value shares its word with the RunBackgroundObject bit, so the field is set by itself
    // and the rest of the word stays.
    hw::StencilClear::Value.Set(gc.psRenderSurface->sPixelRegisters.uStencilClear,
                                gc.sStencil.uClearValue & MaxStencilValue(gc));
}

bool HasPlane(const GLES1Context& gc, AttachmentSlot eSlot)
{
    // The default framebuffer has one buffer for both planes, so the slot makes no difference
    // here.
    if (gc.sFramebuffer.IsDefaultBound())
        return gc.psRenderSurface->hZSBuffer != nullptr;
    return gc.sFramebuffer.psBound->apsAttachments[eSlot] != nullptr;
}

// A tile starts with all of a plane's bits cleared or with none.
ClearMask FoldablePlanes(const GLES1Context& gc, ClearMask uMask)
{
    // Start values apply to whole tiles, while pixels outside a limiting scissor must keep their
    // contents.
    if (IsScissorLimiting(gc))
        return {};
    if (gc.sColour.uColourMask != ColourMask::kAll)
        uMask.Clear(ClearPlane::Colour);
    // Only the bits that the plane has count. With a maximum of 0xFF, a write mask of 0xFFFFFFFF
    // folds, but 0x0F would have to keep the upper four bits, so the stencil clear is not folded.
    if ((gc.sStencil.uWriteMask & MaxStencilValue(gc)) != MaxStencilValue(gc))
        uMask.Clear(ClearPlane::Stencil);

    const RenderSurface& sSurface = *gc.psRenderSurface;
    // Packed planes that are still to be loaded come in as one, so clearing a single one at the
    // start would lose the other's contents or have the load overwrite the clear. A mask with
    // depth alone therefore folds neither.
    const bool bLoadedTogether = HasPlane(gc, kDepthSlot) && HasPlane(gc, kStencilSlot) &&
                                 IsStencilPackedWithDepth(sSurface) && (sSurface.uZLSControl & kLoads);
    if (bLoadedTogether && !uMask.All(ClearPlane::Depth | ClearPlane::Stencil))
        uMask.Clear(ClearPlane::Depth | ClearPlane::Stencil);
    return uMask;
}

bool FoldColourClear(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    const bool bByBackground = gc.sAppHints.bUseBGObjForClear;

    GLESInitRegs(gc);
    if (bByBackground) {
        hw::BackgroundObject sObject{};
        // On failure the clear flags keep their state and the caller leaves colour in its mask.
        if (SetupBGObject(gc, BackgroundSource::ClearColour, sObject) != DrawResult::Ok)
            return false;
        sSurface.sPixelRegisters.sFrameBGObject = sObject;
    }
    hw::StencilClear::RunBackgroundObject.Set(sSurface.sPixelRegisters.uStencilClear, bByBackground);
    // Exactly one of the two flags is set, to tell which way the colour was cleared.
    sSurface.bColourClearedByBGObject = bByBackground;
    sSurface.bColourFastCleared = !bByBackground;
    return true;
}

// The 24-bit format loads both planes or neither, so a plane that is alone takes the other's load with it.
void DropLoad(GLES1Context& gc, uint32_t uLoad, AttachmentSlot eOtherPlane)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    // With 24-bit depth and no stencil plane, a folded depth clear drops both load bits. With both
    // planes it drops its own bit, and the folded stencil clear drops the other.
    const bool bAlone = DepthFormatOf(sSurface) == hw::DepthFormat::Unorm24 && !HasPlane(gc, eOtherPlane);
    sSurface.uZLSControl &= ~(bAlone ? kLoads : uLoad);
}

void ResetFBCHeaders(const TextureObject& sTexture)
{
    bool bNeeded = true;
    ZOLSRVIsCPUMappingNeeded(sTexture.psMemory->hMemDesc, &bNeeded);
    if (!bNeeded)
        return;
    if (const CPUMapping sMapping{sTexture.psMemory->hMemDesc})
        std::memset(sMapping.Get(), 0, sTexture.sFBC.uHeaderBytes);
    else
        NJ_FATAL("%s: Failed to initialize texture FBC headers.", "SetFBCDCTextureClearColor");
}

bool HasBeenWritten(const GLES1Context& gc, Attachment& sAttachment)
{
    const ScopedLock lock(gc.psRMContext->hMutex);
    return GetAttachmentSurface(sAttachment).bEverWritten;
}

} // namespace

void InitClearWords(GLES1Context& gc)
{
    GLESInitRegs(gc);
    SetDepthClearWord(gc);
    // This assigns the whole word, so it has to come before SetStencilClearValue, which fills in
    // the value field.
    gc.psRenderSurface->sPixelRegisters.uStencilClear = hw::StencilClear::RunBackgroundObject(true);
    SetStencilClearValue(gc);
}

void ApplyStartOfFrameClear(GLES1Context& gc, ClearMask& uMask)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    const ClearMask uFoldable = FoldablePlanes(gc, uMask);

    // Colour leaves the mask only when the fold has succeeded; depth and stencil folds have no way
    // to fail.
    if (uFoldable.Any(ClearPlane::Colour) && FoldColourClear(gc))
        uMask.Clear(ClearPlane::Colour);
    if (uFoldable.Any(ClearPlane::Depth)) {
        SetDepthClearWord(gc);
        DropLoad(gc, kLoadDepth, kStencilSlot);
        sSurface.bDepthCleared = true;
        uMask.Clear(ClearPlane::Depth);
    }
    if (uFoldable.Any(ClearPlane::Stencil)) {
        SetStencilClearValue(gc);
        DropLoad(gc, kLoadStencil, kDepthSlot);
        sSurface.bStencilCleared = true;
        uMask.Clear(ClearPlane::Stencil);
    }
}

void SetFBCDCTextureClearColor(GLES1Context& gc)
{
    Attachment* psAttachment = gc.sFramebuffer.psBound->apsAttachments[kColourSlot];
    TextureObject* psTexture = AttachedTexture(psAttachment);
    // Once the texture has been written, its headers describe real contents that zeroing them
    // would lose. A scissored clear leaves part of the texture as it was, so it is passed over as
    // well.
    if (gc.uEnables.Any(Enable::ScissorTest) || !psTexture || !psTexture->psMemory ||
        psTexture->sFBC.uMode == kFBCModeNone || IsYUVFormat(psTexture->ePixelFormat) ||
        HasBeenWritten(gc, *psAttachment))
        return;

    TextureFBCState& sFBC = psTexture->sFBC;
    const uint32_t uValue = PackFBCClearValue(psTexture->ePixelFormat, gc.sColour.afClearColour);
    if (uValue == sFBC.uLastClearValue)
        return;
    ResetFBCHeaders(*psTexture);

    // The first half of a texture's table entry holds its address.
    FBCClearValue& auEntry = *sFBC.sEntry.psValue;
    auEntry[2] = uValue;
    auEntry[3] = 0;
    sFBC.uLastClearValue = uValue;
}
