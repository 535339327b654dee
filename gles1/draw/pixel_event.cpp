/*
 * Prepares the program that runs at the end of a tile and ties it to the current surface. The draw
 * parameters give the back end's words, the words feed the program generator, the code goes into
 * the USC_FRAG buffer, and its address goes into a state block in PDS_FRAG. Each step needs the
 * result of the one before, and a failure returns before the surface's state address is replaced.
 */
#include "gles1/draw/pixel_event.h"

#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "common/services/scope_guard.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/kick_trace.h"
#include "gles1/draw/pbe_words.h"
#include "platform/corvex/render_target.h"
#include "platform/hw/register_pairs.h"

#include <algorithm>
#include <bit>

namespace {

// A format that the back end cannot write leaves the surface with the words that it had.
void UpdatePBEWords(const GLES1Context& gc, RenderSurface& sSurface)
{
    const DrawableParams& sParams = *gc.psDrawParams;
    sSurface.bDither = gc.uMiscEnables.Any(MiscEnable::Dither);
    // Recorded before the words are worked out, so a surface whose format yields none is still
    // listed in the trace.
    HWPerfSetColourSurfaceInfo(sSurface, sParams);

    // The accumulation hint passed on follows the register format actually chosen, so that the
    // program and the tile's contents agree.
    const PFORegisterFormat eRegisterFormat = ChooseRegisterFormat(sParams.ePixelFormat, gc.sAppHints.bUseU8Accum);
    const std::optional<PBEWords> sWords =
        WritePBEEmitState(sParams, {.bFlipY = gc.sFramebuffer.bPBEFlipY,
                                    .bDither = sSurface.bDither,
                                    .bU8Accum = eRegisterFormat == PFORegisterFormat::UNorm8,
                                    .bMultisample = sSurface.uSampleCount > 1});
    if (!sWords)
        return;
    // The first three values are built into the program by SetupPixelEventProgram; the other three
    // go to registers.
    sSurface.uPBEAddressLow = sWords->uAddressLow;
    sSurface.uPBEWord1 = sWords->uEmitWord1;
    sSurface.uPBEAccumMode = sWords->eAccumMode;
    sSurface.sPixelRegisters.ui64PBEState = sWords->uState;
    sSurface.sPixelRegisters.ui64PBEExtent = sWords->uExtent;
    sSurface.sPixelRegisters.ui64PBEStride = sWords->uStride;
}

std::optional<DeviceAddress> UploadEndOfTileCode(GLES1Context& gc, const EndOfTileProgram& sProgram)
{
    // Space is counted in dwords and rounded up, so 30 bytes of code take 8.
    const uint32_t uDwords = DivCeil(sProgram.uCodeSize, kDwordBytes);
    uint32_t* puCode = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, CBufKind::USC_FRAG);
    if (!puCode)
        return std::nullopt;
    TracedCopy(gc, MemoryKind::HeapBlock, puCode, sProgram.pCode, sProgram.uCodeSize);
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, CBufKind::USC_FRAG);
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, puCode, CBufKind::USC_FRAG);
}

} // namespace

DrawResult SetupPixelEventProgram(GLES1Context& gc)
{
    constexpr uint32_t kMinPBESamples = 2;
    RenderSurface& sSurface = *gc.psRenderSurface;
    const CorvexRenderTargetSetup* hSetup = gc.sFramebuffer.psBound->hRenderTargetSetup;
    if (!hSetup)
        return DrawResult::Failed;

    UpdatePBEWords(gc, sSurface);
    // At least 2, then rounded up to a power of two: 1 gives 2, 3 gives 4, and 4 stays 4.
    sSurface.uPBESampleCount = std::bit_ceil(std::max(hSetup->uSampleCount, kMinPBESamples));

    EndOfTileInput sInput{};
    // Read back from the surface, so that the earlier words are used when UpdatePBEWords has left
    // them in place.
    sInput.uPBEAddressLow = sSurface.uPBEAddressLow;
    sInput.uPBEWord1 = sSurface.uPBEWord1;
    sInput.uPBEAccumMode = ToUnderlying(sSurface.uPBEAccumMode);
    EndOfTileProgram sProgram{};
    if (ZOLCorvexGenerateEndOfTileProgram(gc.sProgram.hCorvex, hSetup, 0, &sInput, &sProgram) != 0)
        return DrawResult::Failed;
    // Set up only once generation has succeeded. It runs on every return below, by which time the
    // code has been copied or is no longer needed.
    const ScopeGuard cleanUp([&] { ZOLCorvexCleanupEndOfTileProgram(gc.sProgram.hCorvex, &sProgram); });

    const std::optional<DeviceAddress> uCode = UploadEndOfTileCode(gc, sProgram);
    if (!uCode)
        return DrawResult::NoFragmentSpace;

    const hw::PixelEventState sState{Low32(*uCode) & hw::PixelEventState::kCodeAddressMask,
                                     hw::PixelEventControl::TempsInPairs(hw::RegisterPairs(sProgram.uTempCount)),
                                     {}};
    const std::optional<DeviceAddress> uState = AppendToBuffer(gc, CBufKind::PDS_FRAG, sState);
    if (!uState) {
        NJ_ERROR("SetupPixelEventProgram: Failed to get space in PDS FRAG buffer");
        return DrawResult::NoFragmentSpace;
    }
    // Written last, so the register changes only when both the code and its state are in place.
    sSurface.sPixelRegisters.uPixelEventStateAddr = Low32(*uState);
    return DrawResult::Ok;
}
