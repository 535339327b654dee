// The context's cache of special-object pixel shaders.
#include "common/pdsc/pdsgen.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/cache_insert.h"
#include "gles1/context/context.h"
#include "gles1/ffgen/special_shader.h"

namespace {

using KeyWords = std::array<uint32_t, sizeof(SpecialObjectDesc) / sizeof(uint32_t)>;

// Puts a compiled shader into device memory in the order its parts depend on: the PDS program is
// given the address of the main code, so that has to be uploaded first. A failure returns at once,
// with the blocks made so far still held by the variant.
DrawResult Upload(GLES1Context& gc, const char* pszCaller, SpecialObjectVariant& variant)
{
    const CorvexHwProgram& hw = *variant.sCompiled.psHw;
    UCHMemHeap& codeHeap = *gc.psSharedState->psUSCFragmentCodeHeap;
    if (!(variant.psCodeBlock = UploadCode(gc, codeHeap, hw.Code()))) {
        NJ_FATAL("%s: Failed to USC code block", pszCaller);
        return DrawResult::NoFragmentUSCCode;
    }
    // A shader without secondary code leaves this block empty, which is not an error.
    if (hw.uSecondaryCodeSize != 0 && !(variant.psSecondaryCodeBlock = UploadCode(gc, codeHeap, hw.SecondaryCode()))) {
        NJ_FATAL("%s: Failed to allocate SA USC code block", pszCaller);
        return DrawResult::NoFragmentUSCCode;
    }

    PDSKickUSCInput kick{.uUSCCodeAddress = variant.psCodeBlock->uDevAddr, .uUSCTemps = hw.uTempCount};
    if (!PDSGENKickUSCCode(gc.sProgram.sPSCContext, kick))
        return DrawResult::NoPDSProgram;
    // The size is known only once PDSGENKickUSCCode has filled psOutput, and it is counted in
    // dwords: an image of 12 takes 48 bytes.
    variant.psPDSProgram = AllocateCodeBlock(gc, *gc.psSharedState->psPDSFragmentCodeHeap,
                                             kick.psOutput->ImageDwords() * sizeof(uint32_t));
    if (!variant.psPDSProgram) {
        NJ_FATAL("%s: Failed to PDS code block", pszCaller);
        return DrawResult::NoPDSProgram;
    }
    PDSGENKickUSCCodeDataSegment(kick, WordsOf(variant.psPDSProgram));
    return DrawResult::Ok;
}

} // namespace

DrawResult GetSpecialObjectVariant(GLES1Context& gc, const char* pszCaller, const SpecialObjectDesc& desc,
                                   const SpecialObjectVariant*& psVariant)
{
    HashTable& table = gc.sProgram.sClearAccumVariantTable;
    // The description becomes 96 plain words, so two of them match only if every field does, the
    // two pointers by address and not by what they point to.
    const auto auKey = std::bit_cast<KeyWords>(desc);
    const uint32_t uHash = HashTableHashKey(auKey);
    // A miss leaves psVariant null, and it stays null on each failure below.
    if ((psVariant = static_cast<SpecialObjectVariant*>(HashTableLookup(table, uHash, auKey))))
        return DrawResult::Ok;

    CompiledProgram compiled = CreateSpecialObjectPixelShader(desc, gc.sProgram.sOptions);
    if (!compiled) {
        NJ_ERROR("%s: CreateSpecialObjectPixelShader failed.", pszCaller);
        return DrawResult::Failed;
    }
    auto psNew = TryNew<SpecialObjectVariant>(std::move(compiled));
    if (!psNew) {
        NJ_ERROR("%s: Failed to allocate host memory for variant", pszCaller);
        return DrawResult::Failed;
    }

    if (const DrawResult eResult = Upload(gc, pszCaller, *psNew); eResult != DrawResult::Ok)
        return eResult;
    // Insertion follows the upload so that a lookup can't find a half-built variant. Until it has
    // succeeded psNew remains the owner, and destroys the variant on an early return.
    if (!InsertIntoCache(gc, table, uHash, auKey, psNew.get())) {
        NJ_FATAL("%s: Failed to allocate memory for hash data", pszCaller);
        return DrawResult::OutOfMemory;
    }
    psVariant = psNew.release();
    return DrawResult::Ok;
}

void DestroySpecialObjectVariant(void*, void* pvVariant)
{
    delete static_cast<SpecialObjectVariant*>(pvVariant);
}
