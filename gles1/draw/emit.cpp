/*
 * Turns a validated draw into hardware words, the state first and the draw command after it. Both
 * entry points lead to EmitDraw, which writes the command alone while the state is current and
 * otherwise resumes the frame and runs EmitState. Two flag words in the context steer this:
 * uDirtyFlags marks what has to be worked out again and uEmitDirtyFlags what has to be written
 * again. Steps of the first kind can add to the second word, so their order matters, and a step
 * that fails keeps the later ones from running.
 */
#include "gles1/draw/emit.h"

#include "common/services/kick_threshold.h"
#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/buffer_object.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/constant_loading.h"
#include "gles1/draw/dce_commands.h"
#include "gles1/draw/start_of_frame.h"
#include "gles1/draw/state_block.h"
#include "gles1/draw/vertex_fetch.h"
#include "gles1/texture/texture_object.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

#include <algorithm>

using hw::FacePrimitive;
using hw::ObjectType;
using hw::Topology;

namespace {

// What one primitive type means in three places: the topology of the draw command, the object type
// in the ISP pass word and the primitive in the face word.
struct PrimitiveInfo {
    Topology eTopology;
    ObjectType eObject;
    FacePrimitive eFace;
};

// By PrimitiveType.
constexpr PrimitiveInfo kPrimitives[] = {
    {Topology::Points, ObjectType::Point, FacePrimitive::Point},
    {Topology::Lines, ObjectType::Line, FacePrimitive::Line},
    {Topology::LineLoop, ObjectType::Line, FacePrimitive::Line},
    {Topology::LineStrip, ObjectType::Line, FacePrimitive::Line},
    {Topology::Triangles, ObjectType::Triangle, FacePrimitive::Triangle},
    {Topology::TriangleStrip, ObjectType::Triangle, FacePrimitive::Triangle},
    {Topology::TriangleFan, ObjectType::Triangle, FacePrimitive::Triangle},
    {Topology::Points, ObjectType::Sprite, FacePrimitive::Point},
    {Topology::TriangleStrip, ObjectType::Triangle, FacePrimitive::Triangle},
};

// The index is not checked, so kPrimitives needs a row for each PrimitiveType, in the order of the
// enumerators.
const PrimitiveInfo& InfoOf(PrimitiveType eType)
{
    return kPrimitives[ToUnderlying(eType)];
}

// Gathers the image's sync handles on the surface. Only an image with both read and write access
// contributes any.
void AddImageSyncEntries(RenderSurface& sSurface, const EGLImageSourceInfo& sImage)
{
    if (!sImage.uAccess.All(EGLImageAccess::Read | EGLImageAccess::Write))
        return;
    for (const EGLImageSyncObject* psSync : sImage.apsSyncObject) {
        // The first null pointer ends the image's list, and a surface that holds kMaxSyncEntries
        // handles takes no more.
        if (!psSync || sSurface.uNumSyncEntries == kMaxSyncEntries)
            break;
        // Two texture units may use one image, so a handle that the surface already holds is not
        // added again.
        if (std::ranges::count(std::span(sSurface.auSyncEntries, sSurface.uNumSyncEntries), psSync->hSync) == 0)
            sSurface.auSyncEntries[sSurface.uNumSyncEntries++] = psSync->hSync;
    }
}

// A draw whose uses cannot be recorded must not go ahead: its memory could be freed under it.
bool RecordResourceUses(GLES1Context& gc, RenderSurface& sSurface)
{
    const DrawState& sDraw = gc.sDraw;
    // Held over the whole walk, because RM_AddResourceUse_NoLock leaves the locking to its caller.
    const ScopedLock lock(gc.psRMContext->hMutex);
    bool bRecorded = true;
    // The result is gathered with &=, so one failure makes the whole function fail while the
    // remaining resources are still tried.
    const auto recordRead = [&](RMJob* psJob, RMResource& sResource) {
        bRecorded &= RM_AddResourceUse_NoLock(gc, *psJob, sResource, ResourceAccess::Read);
    };

    // A DrawTexture draw records neither vertex streams nor an element buffer. Other draws read
    // theirs in the TA job, while textures and fragment code below go to the 3D job.
    if (sDraw.uPrimitiveType != PrimitiveType::DrawTexture) {
        for (const VertexStream& sStream : sDraw.sStreams.Active()) {
            if (sStream.psBuffer)
                recordRead(sSurface.sJobs.psTAJob, sStream.psBuffer->sResource);
        }
        if (sDraw.psElementBuffer)
            recordRead(sSurface.sJobs.psTAJob, sDraw.psElementBuffer->sResource);
    }
    // The enabled count bounds the slots but does not promise a texture in each of them, hence the
    // null test.
    for (const TextureSlot& sSlot : std::span(sDraw.sUnits.asSlots).first(sDraw.sUnits.uEnabledUnitCount)) {
        if (!sSlot.psTexture)
            continue;
        if (sSlot.psTexture->psImageTarget)
            AddImageSyncEntries(sSurface, *sSlot.psTexture->psImageTarget);
        recordRead(sSurface.sJobs.ps3DJob, sSlot.psTexture->sResource);
    }
    recordRead(sSurface.sJobs.ps3DJob, gc.sProgram.psCurrentFragmentVariant->sResource);
    return bRecorded;
}

// Generates the program that starts the variant's fragment code. On any failure psPixelPDSProgram
// stays null, so the next call of WritePDSPixelShaderProgram tries again.
DrawResult BuildPixelProgram(GLES1Context& gc, USCFragmentVariant& sVariant)
{
    if (sVariant.psHw->uEntryMode != CorvexExecutionMode::PerPixel) {
        NJ_ERROR("WritePDSPixelShaderProgram: Unhandled MSSA mode");
        return DrawResult::NoPDSProgram;
    }
    PDSKickUSCInput sInput{.uUSCCodeAddress = sVariant.uCodeAddress,
                           .uUSCTemps = sVariant.uTempCount,
                           .eSampleRate = sVariant.sKey.bMultisampleRead ? PSCSampleRate::InstanceDualPhase
                                                                         : PSCSampleRate::Instance,
                           .uSecondTemps = sVariant.uFragmentProgramWord};
    if (!PDSGENKickUSCCode(gc.sProgram.sPSCContext, sInput))
        return DrawResult::NoPDSProgram;

    // The size comes from sInput.psOutput, so the block can be allocated only after
    // PDSGENKickUSCCode has succeeded, and the data segment is written only once the block exists.
    sVariant.psPixelPDSProgram =
        AllocateCodeBlock(gc, *gc.psSharedState->psPDSFragmentCodeHeap, sInput.psOutput->ImageDwords() * kDwordBytes);
    if (!sVariant.psPixelPDSProgram) {
        NJ_ERROR("WritePDSPixelShaderProgram: UCH_MemHeapAllocate failed");
        return DrawResult::NoPDSProgram;
    }
    PDSGENKickUSCCodeDataSegment(sInput, WordsOf(sVariant.psPixelPDSProgram));
    return DrawResult::Ok;
}

// Points the surface's first pixel word at the variant's program. The program is built on first
// use and then kept with the variant, so later draws only set the address.
DrawResult WritePDSPixelShaderProgram(GLES1Context& gc, RenderSurface& sSurface)
{
    USCFragmentVariant& sVariant = *gc.sProgram.psCurrentFragmentVariant;
    if (!sVariant.psPixelPDSProgram) {
        if (const DrawResult eResult = BuildPixelProgram(gc, sVariant); eResult != DrawResult::Ok)
            return eResult;
    }
    // The field counts units of kPDSUnitBytes. The division drops a remainder, so the program has
    // to start on a multiple of that unit.
    hw::PixelPrograms::PixelProgramIn16Bytes.Set(sSurface.uPDSPixelWord0,
                                                 sVariant.psPixelPDSProgram->uDevAddr / hw::kPDSUnitBytes);
    return DrawResult::Ok;
}

// The hardware may shade the fragments of neighbouring primitives together unless one of these holds.
bool ForbidsPrimitiveMerge(const GLES1Context& gc, const RenderSurface& sSurface)
{
    // Flat inputs matter only together with multisampling: at one sample per pixel they do not
    // forbid the merge by themselves.
    const bool bFlatInputs =
        hw::VertexOutputs::FlatCount.Test(gc.sProgram.psCurrentVertexShader->auVertexOutputWord[1]);
    return hw::ISPPass::Type.Get<hw::PassType>(gc.sDraw.sISP.uPass) == hw::PassType::PunchThrough ||
           (sSurface.uSampleCount > 1 && bFlatInputs) || InfoOf(gc.sDraw.uPrimitiveType).eObject == ObjectType::Line;
}

DrawResult UpdatePixelPrograms(GLES1Context& gc, RenderSurface& sSurface)
{
    if (gc.uDirtyFlags.Any(GLES_DIRTYFLAG_FRAGMENT_CONSTANTS | GLES_DIRTYFLAG_TEXTURE_STATE |
                           GLES_DIRTYFLAG_FRAGMENT_VARIANT)) {
        // Each of the three steps runs only if the one before it succeeded, and the first failure
        // goes back to EmitState.
        DrawResult eResult = LoadTextureState(gc);
        if (eResult == DrawResult::Ok)
            eResult = WritePDSCoefficientLoadingProgram(gc);
        if (eResult == DrawResult::Ok)
            eResult = WritePDSPixelShaderProgram(gc, sSurface);
        if (eResult != DrawResult::Ok)
            return eResult;
    }
    // Set on every call, outside the block above, because it also depends on the primitive type
    // and the sample count, which can change while the programs stay the same.
    hw::PixelSizes::NoPrimitiveMerge.Set(sSurface.uPDSPixelWord1, ForbidsPrimitiveMerge(gc, sSurface));

    // Compares with the words last written, not with the flags, so a rebuild that ends in the same
    // two words does not by itself ask for the pixel state again.
    if (sSurface.uPDSPixelWord0 != gc.sDraw.uLastPDSPixelWord0 ||
        sSurface.uPDSPixelWord1 != gc.sDraw.uLastPDSPixelWord1)
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_PIXEL_STATE;
    return DrawResult::Ok;
}

DrawResult WriteDrawStateBlock(GLES1Context& gc, const RenderSurface& sSurface)
{
    DrawState& sDraw = gc.sDraw;
    const PrimitiveInfo& sInfo = InfoOf(sDraw.uPrimitiveType);
    PrimitiveState sState{.sISP = sDraw.sISP,
                          .sPixelState = {sSurface.uPDSPixelWord0, sSurface.uPDSPixelWord1},
                          .bHasCoefficientProgram = sSurface.bCoeffProgramPresent,
                          .uPixelConstantData = sSurface.uPixelSecondaryData,
                          .auVertexOutputs = gc.sProgram.psCurrentVertexShader->auVertexOutputWord,
                          .uFace = sDraw.uISPFaceWord};
    // Only sprites have an inverted object type. Points, lines and triangles keep the table's type
    // whichever way up the framebuffer is.
    const bool bInvertedSprite = sInfo.eObject == ObjectType::Sprite && gc.sFramebuffer.bInvertY;
    hw::ISPPass::Object.Set(sState.sISP.uPass, bInvertedSprite ? ObjectType::InvertedSprite : sInfo.eObject);
    hw::Face::Primitive.Set(sState.uFace, sInfo.eFace);
    hw::Face::WindowCoordinates.Set(sState.uFace, sDraw.uPrimitiveType == PrimitiveType::DrawTexture);

    const DrawResult eResult = WriteStateBlock(gc, gc.uEmitDirtyFlags, sState);
    // The words count as written only after a successful write that included the pixel state.
    // After a failure the old ones stay, and UpdatePixelPrograms still sees the difference on the
    // next draw.
    if (eResult == DrawResult::Ok && gc.uEmitDirtyFlags.Any(GLES_EMITFLAG_PIXEL_STATE)) {
        sDraw.uLastPDSPixelWord0 = sSurface.uPDSPixelWord0;
        sDraw.uLastPDSPixelWord1 = sSurface.uPDSPixelWord1;
        sDraw.bLastCoeffProgramPresent = sSurface.bCoeffProgramPresent;
    }
    return eResult;
}

DrawResult KickVertexConstants(GLES1Context& gc)
{
    // Loading and kicking are separate: changed constants are loaded and marked for emission,
    // while constants marked by the emit flag alone are kicked again without a load.
    if (gc.uDirtyFlags.Any(GLES_DIRTYFLAG_VERTEX_CONSTANTS | GLES_DIRTYFLAG_VERTEX_VARIANT)) {
        if (const DrawResult eResult = LoadVertexConstants(gc); eResult != DrawResult::Ok)
            return eResult;
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_VERTEX_CONSTANTS;
    }
    const uint32_t uRegisters = gc.sProgram.psCurrentVertexVariant->psHw->uSharedRegisterCount;
    // A vertex variant that uses no shared registers has nothing to receive, so no command is
    // written for it.
    if (gc.uEmitDirtyFlags.None(GLES_EMITFLAG_VERTEX_CONSTANTS) || uRegisters == 0)
        return DrawResult::Ok;
    return WriteDCECommand(gc, VertexConstantsKick(gc.sDraw.sVertexSecondary, uRegisters))
               ? DrawResult::Ok
               : DrawResult::NoGeometrySpace;
}

DrawResult KickVertexProgram(GLES1Context& gc)
{
    const uint32_t uOutputs =
        hw::VertexOutputs::TotalCount.Get(gc.sProgram.psCurrentVertexShader->auVertexOutputWord[0]);
    // An empty result means that no CAM size was found for this number of outputs. The draw then
    // fails before any command is written here.
    const std::optional<VertexCAMSize> sCAMSize = CalculateVertexCAMSize(uOutputs);
    if (!sCAMSize) {
        NJ_ERROR("Error calculating Vertex CAM Size");
        return DrawResult::Failed;
    }
    const hw::DCECommand sKick = VertexProgramKick(gc.sDraw.sVertexProgram, uOutputs, *sCAMSize,
                                                   gc.sProgram.psCurrentVertexVariant->uOutputSize);
    return WriteDCECommand(gc, sKick) ? DrawResult::Ok : DrawResult::NoGeometrySpace;
}

DrawResult EmitState(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    DrawState& sDraw = gc.sDraw;
    // The assignment inside the condition remembers success, so later draws skip the walk. A
    // failure leaves the flag false and the next draw records again.
    if (!sDraw.bResourceUsesRecorded && !(sDraw.bResourceUsesRecorded = RecordResourceUses(gc, sSurface)))
        return DrawResult::OutOfMemory;

    // The exchange stores the new type and yields the old one. Going from Triangles to
    // TriangleStrip keeps the object type and marks nothing, while going from Triangles to Lines
    // marks depth bias and face.
    const PrimitiveType ePrevious = std::exchange(sDraw.uLastEmittedPrimitiveType, sDraw.uPrimitiveType);
    if (InfoOf(ePrevious).eObject != InfoOf(sDraw.uPrimitiveType).eObject)
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_FACE;

    // Has to come before the state block, because it can set GLES_EMITFLAG_PIXEL_STATE and the
    // test for the block reads the emit flags.
    DrawResult eResult = UpdatePixelPrograms(gc, sSurface);
    if (eResult == DrawResult::Ok && gc.uDirtyFlags.Any(GLES_DIRTYFLAG_ATTRIB_POINTER | GLES_DIRTYFLAG_VERTEX_VARIANT))
        eResult = WritePDSVertexShaderProgram(gc);
    if (eResult == DrawResult::Ok &&
        gc.uEmitDirtyFlags.Any(kSharedStateGroups | kPixelStateGroups | kPrimitiveStateGroups))
        eResult = WriteDrawStateBlock(gc, sSurface);
    if (eResult == DrawResult::Ok)
        eResult = KickVertexConstants(gc);
    if (eResult == DrawResult::Ok &&
        gc.uEmitDirtyFlags.Any(GLES_EMITFLAG_VERTEX_PDS_CODE | GLES_EMITFLAG_VERTEX_PDS_DATA))
        eResult = KickVertexProgram(gc);

    // Both words are cleared only when everything was written. Without the hint, or after a
    // failure, they keep their bits, and the next draw takes the full path again.
    if (eResult == DrawResult::Ok && gc.sAppHints.bOptimisedValidation) {
        gc.uDirtyFlags = {};
        gc.uEmitDirtyFlags = {};
    }
    return eResult;
}

// Compares the exact primitive type, not the object type, so even a change from Triangles to
// TriangleStrip goes through EmitState once.
bool IsStateCurrent(const GLES1Context& gc)
{
    return gc.uDirtyFlags.None() && gc.uEmitDirtyFlags.None() && gc.sDraw.bResourceUsesRecorded &&
           gc.sDraw.uPrimitiveType == gc.sDraw.uLastEmittedPrimitiveType;
}

// Serves plain and indexed arguments alike. It raises the GL error itself, so its callers must not
// add one for a false result.
template <typename Arguments>
bool WriteDrawCommand(GLES1Context& gc, Topology eTopology, const Arguments& sArguments)
{
    if (WriteDCEDraw(gc, eTopology, sArguments)) [[likely]]
        return true;
    NJ_ERROR("WriteDCEDrawPrimitive: Failed to get ARG buffer space");
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}

// The slow path, kept out of line so that EmitDraw stays small where it is inlined.
template <typename Arguments>
[[gnu::noinline]] bool EmitStateAndDraw(GLES1Context& gc, Topology eTopology, const Arguments& sArguments)
{
    if (!ResumeFrame(gc))
        return false;
    // The GL error is the same for every DrawResult other than Ok. When ResumeFrame fails, no
    // error is set here.
    const bool bHasState = EmitState(gc) == DrawResult::Ok;
    if (!bHasState)
        SetError(gc, GL_OUT_OF_MEMORY);
    const bool bWritten = bHasState && WriteDrawCommand(gc, eTopology, sArguments);

    // Even a lost draw may have left words in the control stream, which have to go with this surface's kick.
    CheckStateSpace(gc);
    return bWritten;
}

// Every kick dirties the state, so with current state the frame is open and has geometry already.
template <typename Arguments>
bool EmitDraw(GLES1Context& gc, Topology eTopology, const Arguments& sArguments)
{
    if (!IsStateCurrent(gc))
        return EmitStateAndDraw(gc, eTopology, sArguments);

    // With the state current only the draw command is written, so CheckStateSpace is left out
    // until one of these two buffers reaches its threshold. The test follows a failed write as
    // well.
    const bool bWritten = WriteDrawCommand(gc, eTopology, sArguments);
    if (CBUF_HasReachedThreshold(*gc.apsBuffers[CBufKind::DCE_CTRL]) ||
        CBUF_HasReachedThreshold(*gc.apsBuffers[CBufKind::SIG_ARG])) [[unlikely]]
        CheckStateSpace(gc);
    return bWritten;
}

} // namespace

Topology TopologyOf(PrimitiveType eType)
{
    return InfoOf(eType).eTopology;
}

// Both overloads only choose the argument type of the EmitDraw template, so a change to the draw
// path is made once for both.
bool WriteDCEDrawPrimitive(GLES1Context& gc, Topology eTopology, const hw::DrawArguments& sArguments)
{
    return EmitDraw(gc, eTopology, sArguments);
}

bool WriteDCEDrawPrimitive(GLES1Context& gc, Topology eTopology, const hw::IndexedDrawArguments& sArguments)
{
    return EmitDraw(gc, eTopology, sArguments);
}
