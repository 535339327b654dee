/*
 * Brings what a draw derives from GL state up to date, running just the steps whose dirty bits are
 * set. ValidateState first gathers changes that the context's own words do not show, then goes
 * through texture units, vertex streams, vertex program and constants, render state, and fragment
 * program and constants. An earlier step can raise bits for a later one, so the order matters.
 * ChangePrimitiveType raises bits in the same words when the kind of primitive changes.
 */
#include "gles1/draw/validate.h"

#include "common/winsys/render_surface.h"
#include "gles1/draw/fragment_constants.h"
#include "gles1/draw/render_state.h"
#include "gles1/draw/shader_selection.h"
#include "gles1/draw/start_of_frame.h"
#include "gles1/draw/texture_units.h"

namespace {

// ValidateState tests this set for the streams as well as the program, as the program's inputs
// decide which streams there are.
constexpr DirtyFlags kVertexProgramInputs =
    GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_ATTRIB_FORMAT | GLES_DIRTYFLAG_VERTEX_ARRAY_OBJECT;
constexpr DirtyFlags kFragmentProgramInputs = GLES_DIRTYFLAG_FRAGMENT_PROGRAM | GLES_DIRTYFLAG_RENDERSTATE;

void CollectDirtyFlags(GLES1Context& gc)
{
    // An image, or a texture through another context, can change behind the context's back.
    const uint64_t uGeneration = gc.psSharedState->uTextureGeneration.load(std::memory_order_relaxed);
    // With an image target bound the exchange is skipped, as the bit is set in any case.
    if (gc.sTexture.uBoundImageTargetCount != 0 ||
        std::exchange(gc.sDraw.uTextureGeneration, uGeneration) != uGeneration)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    if (std::exchange(gc.psRenderSurface->bFragmentReload, false))
        gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_VARIANT;

    VertexArrayObject& sArrays = *gc.sArrays.psBound;
    // Left in the object, these bits would make NeedsValidation true for every later draw.
    gc.uDirtyFlags |= std::exchange(sArrays.uDirtyFlags, {});
    gc.sDraw.psElementBuffer = sArrays.psElementBuffer;
    gc.sDraw.uElementStorageAddress = StorageAddressOf(sArrays.psElementBuffer);
    if (std::exchange(gc.sDraw.uEnabledArrays, sArrays.uEnabledMask) != sArrays.uEnabledMask)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT;
}

void ValidateStreams(GLES1Context& gc)
{
    if (gc.uDirtyFlags.Any(kVertexProgramInputs))
        SetupFFVertexInputWord(gc);
    SetupVertexAttribStreams(gc);
    // The streams are written over whole, addresses included, even when a moved buffer alone led
    // here.
    gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
}

// A shader that becomes current always has its constants rebuilt, so those of the others may fall behind.
DrawResult ValidateVertexConstants(GLES1Context& gc)
{
    MatrixEntry& sModelView = gc.sTransform.sModelView.Top();
    sModelView.sCombined = MultiplyMatrices(gc.sTransform.sProjection.Top().sMatrix, sModelView.sMatrix);
    return SetupBuildFFTNLShaderConstants(gc) ? DrawResult::Ok : DrawResult::OutOfMemory;
}

} // namespace

DrawResult ValidateState(GLES1Context& gc)
{
    // Each step may add bits for those behind it.
    const DirtyFlags& uDirty = gc.uDirtyFlags;
    gc.sDraw.bResourceUsesRecorded = false;
    CollectDirtyFlags(gc);

    if (uDirty.Any(GLES_DIRTYFLAG_TEXTURE_STATE))
        ValidateTextureUnits(gc);
    // A rectangle is fetched from uDrawTextureVertices and needs no streams. The bits are tested
    // first because HaveBuffersMoved may not look at stale streams.
    if (gc.sDraw.uPrimitiveType != PrimitiveType::DrawTexture &&
        (uDirty.Any(kVertexProgramInputs | GLES_DIRTYFLAG_ATTRIB_POINTER) || HaveBuffersMoved(gc.sDraw)))
        ValidateStreams(gc);

    DrawResult eResult = uDirty.Any(kVertexProgramInputs) ? SelectVertexShader(gc) : DrawResult::Ok;
    if (eResult == DrawResult::Ok && uDirty.Any(GLES_DIRTYFLAG_VERTEX_CONSTANTS | GLES_DIRTYFLAG_VERTEX_VARIANT))
        eResult = ValidateVertexConstants(gc);
    if (eResult == DrawResult::Ok && uDirty.Any(kFragmentProgramInputs)) {
        SetupRenderState(gc);
        eResult = SelectFragmentShader(gc);
    }
    if (eResult == DrawResult::Ok && uDirty.Any(kFragmentProgramInputs | GLES_DIRTYFLAG_FRAGMENT_CONSTANTS))
        eResult = ValidateFFTextureConstants(gc);
    if (eResult != DrawResult::Ok)
        SetError(gc, GL_OUT_OF_MEMORY);
    // The first failure, as each later step is skipped once one has failed.
    return eResult;
}

void ChangePrimitiveType(GLES1Context& gc, PrimitiveType eType)
{
    const PrimitiveType ePrevious = std::exchange(gc.sDraw.uPrimitiveType, eType);

    if (IsTriangles(eType) != IsTriangles(ePrevious)) {
        if (gc.uEnables.Any(Enable::PolygonOffsetFill))
            gc.uDirtyFlags |= GLES_DIRTYFLAG_RENDERSTATE;
        if (gc.sLighting.bTwoSide && gc.uTnLEnables.Any(TnLEnable::Lighting))
            gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_PROGRAM | kFragmentProgramInputs;
    }
    // Leaving points counts as much as entering them, as only points read the point size array.
    if (IsPoints(eType) || IsPoints(ePrevious))
        gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT | GLES_DIRTYFLAG_VERTEX_CONSTANTS;

    // The rectangle has vertices of its own, and is neither transformed nor culled.
    if (eType == PrimitiveType::DrawTexture || ePrevious == PrimitiveType::DrawTexture) {
        // The vertex program bit also makes the first ordinary draw after a rectangle build its
        // streams, which rectangles skip.
        gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT | GLES_DIRTYFLAG_VERTEX_PROGRAM | kFragmentProgramInputs;
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_FACE;
    }
}
