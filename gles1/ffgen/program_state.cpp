/*
 * Sets up and tears down what a context keeps for its shaders, and supplies callbacks for the
 * compiler, the linker and the tables. InitProgramState fills the generator options, then makes
 * the compiler context. FreeProgramState destroys the two shader tables, whose callbacks end in
 * DestroyFFShader; that releases each fragment variant and its coefficient programs before it
 * deletes the shader.
 */
#include "gles1/ffgen/program_state.h"

#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "gles1/context/context.h"

#include <cstdlib>

namespace {

// The back end and the linker share one allocator, since the back end releases linked programs too.
template <typename Size>
void* UserAllocCallback(void*, Size uSize)
{
    // Size is deduced from the function pointer type that this is converted to, so one body serves
    // both the linker's and the compiler's callback.
    return std::malloc(uSize);
}

void UserFreeCallback(void*, void* pvBlock)
{
    std::free(pvBlock);
}

void PassThroughCallback(void*, const char*) {}

// A coefficient program that the GPU still uses stays in its table, without an owner.
void ReleaseFragmentVariant(GLES1Context& gc, USCFragmentVariant& variant)
{
    RM_RemoveResource(gc, variant.sResource);
    while (PDSFragVariant* psProgram = variant.sPDSVariants.PopFront()) {
        // Cleared for a busy program too: it stays in the table after the variant is gone, and
        // must not point back at it.
        psProgram->psOwner = nullptr;
        if (RM_IsResourceBusy(gc, psProgram->sResource, ResourceAccess::Read))
            NJ_ERROR("PDS Variant not found in hash table");
        else
            HashTableRemoveEntry(&gc, gc.sProgram.sPDSFragVariantTable, *psProgram->psEntry);
    }
}

void DestroyFFShader(GLES1Context& gc, FFShaderList& list, FFShader* psShader)
{
    list.RemoveIfLinked(*psShader);
    // Empty for a vertex shader, whose variants go with the delete through their unique_ptrs.
    for (const auto& psVariant : psShader->apsFragmentVariants)
        ReleaseFragmentVariant(gc, *psVariant);
    delete psShader;
}

} // namespace

bool InitProgramState(GLES1Context& gc)
{
    ProgramState& state = gc.sProgram;
    // psScratch is borrowed, so the allocator must exist before this runs. Members not named here,
    // such as bFullPrecision, take their defaults.
    state.sOptions = {
        .bVUPInvariance = gc.sAppHints.bVUPInvariance,
        .bEnableCompilerOptimisations = gc.sAppHints.bEnableCompilerOptimisations,
        .bEnableCompilerExtractConstantCalcs = gc.sAppHints.bEnableCompilerExtractConstantCalcs,
        .bUseBGObjForClear = gc.sAppHints.bUseBGObjForClear,
        .psScratch = state.psScratch.get(),
    };
    state.sLinkAllocator = {nullptr, UserAllocCallback, UserFreeCallback};
    state.hCorvex = ZOLCorvexCreateContext(nullptr, UserAllocCallback, UserFreeCallback, nullptr, PassThroughCallback,
                                           nullptr, nullptr, nullptr);
    return state.hCorvex != nullptr;
}

void FreeProgramState(GLES1Context& gc)
{
    // The tables own the shaders. One that its creator has destroyed already is empty by now.
    ProgramState& state = gc.sProgram;
    HashTableDestroy(&gc, state.sFFTNLTable);
    // Destroying a fragment shader can take entries out of sPDSFragVariantTable, so that table
    // must still be usable here.
    HashTableDestroy(&gc, state.sFFTBTable);
    state.psCurrentVertexShader = state.psCurrentFragmentShader = nullptr;
    state.psCurrentVertexVariant = nullptr;
    state.psCurrentFragmentVariant = nullptr;

    state.sSpecial.psDummyPixelSACode.reset();
    state.sSpecial.psDummyPixelSAOutput.reset();
    FreeSpecialUSCCodeBlocks(gc);
}

void DestroyFFTNLShader(void* pvContext, void* pvShader)
{
    auto& gc = *static_cast<GLES1Context*>(pvContext);
    DestroyFFShader(gc, gc.sProgram.sVertexShaderList, static_cast<FFShader*>(pvShader));
}

void DestroyFFBShader(void* pvContext, void* pvShader)
{
    auto& gc = *static_cast<GLES1Context*>(pvContext);
    DestroyFFShader(gc, gc.sProgram.sFragmentShaderList, static_cast<FFShader*>(pvShader));
}

void DestroyUSCCodeVariantGhostRM(RMClientState&, RMResource&)
{
    NJ_ERROR("DestroyUSCCodeVariantGhostRM: Shouldn't be called ever");
}
