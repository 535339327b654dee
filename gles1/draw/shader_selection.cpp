/*
 * Picks the vertex and fragment shaders that match the current fixed-function state. Each
 * selection packs that state into a key, looks the key up in a hash table and generates a shader
 * on a miss, then has the variant for the hardware set up and raises dirty flags if that variant
 * switched. Generated vertex shaders also carry tables derived from their program, which say where
 * inputs live and how outputs are laid out.
 */
#include "gles1/draw/shader_selection.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/cache_insert.h"
#include "gles1/context/context.h"
#include "gles1/draw/program_keys.h"
#include "platform/hw/geometry_state.h"

#include <bit>

namespace {

std::optional<uint32_t> AttributeOf(FFTNLInputKind eKind)
{
    switch (eKind) {
    case FFTNLInputKind::Position: return kAttribPosition;
    case FFTNLInputKind::Normal: return kAttribNormal;
    case FFTNLInputKind::Colour: return kAttribColour;
    case FFTNLInputKind::PointSize: return kAttribPointSize;
    case FFTNLInputKind::Weights: return kAttribWeight;
    case FFTNLInputKind::MatrixIndices: return kAttribMatrixIndex;
    default: break;
    }
    // The subtraction is unsigned, so a kind below the first texture coordinate wraps to a huge
    // unit and fails the range check just as one past the last unit does.
    const uint32_t uUnit = ToUnderlying(eKind) - ToUnderlying(FFTNLInputKind::TexCoord0);
    return uUnit < kMaxTextureUnits ? std::optional(kAttribTexCoord0 + uUnit) : std::nullopt;
}

void SetupFFTNLShaderInputs(FFShader& sShader)
{
    for (const FFTNLInput& sInput : sShader.psVertexProgram->asInputs) {
        // An unknown input is logged and skipped; the shader is still built from the remaining
        // ones.
        if (const std::optional<uint32_t> uAttribute = AttributeOf(sInput.eKind))
            sShader.asInputRegs[*uAttribute] = {sInput.uFirstComponent, sInput.uComponentCount};
        else
            NJ_ERROR("SetupFFTNLShaderInputs: Unknown input= %x", ToUnderlying(sInput.eKind));
    }
}

bool IsInterpolated(uint32_t uSemantic)
{
    using namespace FFTNLOutput;
    return uSemantic == kFrontColour || uSemantic == kBackColour || uSemantic == kFog ||
           (uSemantic >= TexCoord(0) && uSemantic <= TexCoord(kMaxTextureUnits - 1));
}

uint32_t InterpolationCount(const FFTNLProgramIO& sOutput)
{
    using namespace hw::VertexOutputs;
    // The first matching flag decides, in the order flat, point, smooth. An output with none of
    // them adds nothing to the interpolation counts, though its components still go into the
    // total.
    if (sOutput.uFlags.Any(CorvexVarying::Flat))
        return FlatCount(sOutput.uSize);
    if (sOutput.uFlags.Any(CorvexVarying::Point))
        return PointCount(sOutput.uSize);
    return sOutput.uFlags.Any(CorvexVarying::Smooth) ? SmoothCount(sOutput.uSize) : 0;
}

void SetupFFTNLShaderOutputs(FFShader& sShader)
{
    using namespace hw::VertexOutputs;
    // Iterators count half registers, from the position's w.
    constexpr uint32_t kFirstIteratedRegister = 3;

    // Both words are sums of packed fields, so each output may be added just once: a repeated clip
    // plane, for example, would carry into the neighbouring bit instead of leaving the mask as it
    // was.
    auto& [uSelection, uCounts, uUnused] = sShader.auVertexOutputWord;
    uSelection = kPositionOnly;
    for (const FFTNLProgramIO& sOutput : sShader.psVertexProgram->asOutputs) {
        // Wraps to a large value for semantics below the first clip distance, which the last
        // branch's range check then rejects.
        const uint32_t uPlane = sOutput.uSemantic - FFTNLOutput::kClipDistance0;
        if (IsInterpolated(sOutput.uSemantic)) {
            // Register 3 gives offset 0 and register 7 gives 8. A register below 3 would wrap, so
            // interpolated outputs have to lie at or after it.
            sShader.auOutputOffset[sOutput.uSemantic] = 2 * (sOutput.uHwRegister - kFirstIteratedRegister);
            uSelection += TotalCount(sOutput.uSize);
            uCounts += InterpolationCount(sOutput);
        } else if (sOutput.uSemantic == FFTNLOutput::kPointSize) {
            uSelection += HasPointSize(true) + TotalCount(1);
        } else if (uPlane < FFTNLOutput::kMaxClipDistances) {
            // Plane 2 adds mask bit 4 and one component to the total.
            uSelection += ClipPlaneMask(1u << uPlane) + TotalCount(1);
        }
    }
}

std::unique_ptr<FFShader> GenerateShader(GLES1Context& gc, const FFTNLKey& sKey)
{
    std::unique_ptr<FFShader> psShader = TryNew<FFShader>();
    if (!psShader) {
        NJ_FATAL("SetupFFVertexShader: Failed to allocate shader memory");
        return nullptr;
    }
    psShader->psVertexProgram = ConstructFFTNLProgram(sKey, gc.sProgram.hCorvex, gc.sProgram.sOptions);
    if (!psShader->psVertexProgram) {
        NJ_FATAL("SetupFFTNLShaderCode: Failed to create FFTNL shader");
        return nullptr;
    }
    SetupFFTNLShaderInputs(*psShader);
    SetupFFTNLShaderOutputs(*psShader);
    return psShader;
}

std::unique_ptr<FFShader> GenerateShader(GLES1Context& gc, const FFBKey& sKey)
{
    std::unique_ptr<FFShader> psShader = TryNew<FFShader>();
    if (!psShader) {
        NJ_FATAL("SetupFFBShader: Failed to allocate shader memory");
        return nullptr;
    }
    psShader->psBlendProgram = SetupTextureBlend(gc.sProgram.hCorvex, sKey, gc.sProgram.sOptions);
    if (!psShader->psBlendProgram) {
        NJ_FATAL("SetupFFBShader: Failed to create FFTB shader");
        return nullptr;
    }
    return psShader;
}

// The key type chooses the GenerateShader overload, while the caller supplies the table and list
// that belong to it. Null means that generation or insertion failed, and nothing is left in the
// list then.
template <typename Key>
FFShader* FindOrGenerateShader(GLES1Context& gc, const Key& sKey, HashTable& sTable, FFShaderList& sList,
                               const char* pszInsertFailed)
{
    // The key is hashed and compared as raw words, so it has to be trivially copyable and a whole
    // number of words long: a key of 24 bytes becomes 6 words. Any field added to it takes part in
    // the match.
    const auto auWords = std::bit_cast<std::array<uint32_t, sizeof(Key) / sizeof(uint32_t)>>(sKey);
    const uint32_t uHash = HashTableHashKey(auWords);
    if (void* pvShader = HashTableLookup(sTable, uHash, auWords))
        return static_cast<FFShader*>(pvShader);

    std::unique_ptr<FFShader> psShader = GenerateShader(gc, sKey);
    if (!psShader)
        return nullptr;
    // The table is given a plain pointer while the unique_ptr still owns the shader, so a failed
    // insertion frees it on return. After this succeeds no step may fail, or the table would keep
    // a dangling pointer.
    if (!InsertIntoCache(gc, sTable, uHash, auWords, psShader.get())) {
        NJ_FATAL("%s", pszInsertFailed);
        return nullptr;
    }
    // Vertex and fragment shaders draw their ids from the same counter, so the two kinds don't
    // share a number unless it wraps.
    psShader->uShaderId = gc.sProgram.uNextShaderId++;
    sList.PushFront(*psShader);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
    return psShader.release();
}

} // namespace

DrawResult SelectVertexShader(GLES1Context& gc)
{
    ProgramState& sProgram = gc.sProgram;
    FFShader* psShader = FindOrGenerateShader(gc, BuildFFTNLKey(gc), sProgram.sFFTNLTable, sProgram.sVertexShaderList,
                                              "SetupFFVertexShader: Failed to allocate has data memory");
    if (!psShader)
        return DrawResult::OutOfMemory;
    // Set before the variant is chosen, and it stays set if that fails; the error then reaches the
    // caller without any of the flags below being touched.
    sProgram.psCurrentVertexShader = psShader;

    bool bSwitched = false;
    if (const DrawResult eResult = SetupUSCVertexShader(gc, bSwitched); eResult != DrawResult::Ok)
        return eResult;
    if (!bSwitched) {
        gc.uDirtyFlags.Clear(GLES_DIRTYFLAG_VERTEX_PROGRAM);
        return DrawResult::Ok;
    }
    // A new vertex variant also marks the fragment program dirty, and its outputs and PDS code
    // have to be emitted again.
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_VARIANT | GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_VERTEX_OUTPUTS | GLES_EMITFLAG_VERTEX_PDS_CODE;
    return DrawResult::Ok;
}

DrawResult SelectFragmentShader(GLES1Context& gc)
{
    ProgramState& sProgram = gc.sProgram;
    FFShader* psShader = FindOrGenerateShader(gc, BuildFFBKey(gc), sProgram.sFFTBTable, sProgram.sFragmentShaderList,
                                              "SetupFFBShader: Failed to allocate hash data memory");
    if (!psShader)
        return DrawResult::OutOfMemory;
    sProgram.psCurrentFragmentShader = psShader;

    bool bSwitched = false;
    const DrawResult eResult = SetupUSCFragmentShader(gc, bSwitched);
    // An unchanged variant raises no flag here, and a failure is passed on as it came.
    if (eResult == DrawResult::Ok && bSwitched)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_VARIANT;
    return eResult;
}
