/*
 * Makes variants of a kernel, specialised for the arguments and work sizes of its launches, and
 * keeps them in a record beside the ordinary kernel. OCL_CreateVariantRecord must come first: it
 * attaches the record and, when the blob cache is on, fills it with variants stored earlier. A
 * launch then calls OCL_RecompileGetKernel, which returns a variant, compiles one on the spot or
 * queues a job for it; an empty reference means that none is ready. A finished variant goes into
 * the record and, with the cache on, into the store along with the list of keys that finds it
 * again. A failed compile switches variants off for that kernel.
 */
#include "opencl/programs/recompile.h"

#include "common/services/arithmetic.h"
#include "opencl/core/build_identity.h"
#include "opencl/core/context.h"
#include "opencl/programs/blob_cache.h"
#include "opencl/programs/blob_store.h"
#include "opencl/programs/kernel_create.h"

#include <algorithm>

namespace {

// A program that did not come through the cache is known by what it was made from.
uint64_t ProgramKey(const OCL_Kernel& sKernel)
{
    const OCL_Program& sProgram = *sKernel.psProgram;
    // A reference, so the hash made below is kept in the compiled program and later kernels of the
    // same build find it there. 0 stands for "no key yet".
    uint64_t& uKey = sKernel.sBuild.psCompiled->uCacheKey;
    if (uKey == 0) {
        const ByteSpan input = !sProgram.source.empty() ? BytesOf(sProgram.source)
                               : !sProgram.il.empty()   ? ByteSpan(sProgram.il)
                                                        : ByteSpan(sProgram.binary);
        uKey = input.empty() ? 0 : OCL_HashString(input);
    }
    return uKey;
}

uint32_t BaseKey(const OCL_Kernel& sKernel)
{
    const OCL_Settings& sHints = OCL_GetSettings();
    // Hashed as raw bytes, so the order and number of entries are part of the key: changing either
    // makes the stored variants unreachable. All entries are 32 bits wide, which leaves no padding
    // with stray contents.
    const std::array<uint32_t, 6> auSettings{0,
                                             0,
                                             sHints.bUseFastRelaxedMath,
                                             sHints.uMaxTempsPerInstance,
                                             sHints.bEnableCoefficientUpdate,
                                             sHints.bMultiMCUAtomics};
    // Each hash is the starting value of the next, so the order of the parts counts too. Only the
    // low half of the program's key goes in: 0x1122334455667788 contributes 0x55667788.
    uint32_t uKey = Low32(ProgramKey(sKernel));
    for (const ByteSpan part :
         {BytesOf(kDriverVersion), BytesOf(sKernel.sBuild.options), BytesOfValue(auSettings), BytesOf(sKernel.name)})
        uKey = OCL_HashString(part, uKey);
    return uKey;
}

// Depends on the base key alone, so a later process can find the list before it knows the key of a
// single variant.
uint32_t KeyListKey(const OCL_KernelVariantRecord& record)
{
    return OCL_HashString(BytesOf("KernelHashList"), record.BaseKey());
}

OCL_Ref<OCL_Kernel> LoadStoredVariant(const OCL_Kernel& sKernel, uint32_t uKey)
{
    const APITrace trace(TraceId::CreateKernelInner, sKernel.sTraced);
    const CompiledProgramPtr psCompiled = OCL_LoadProgramFromBlobCache(uKey);
    if (!psCompiled)
        return {};
    // Marked again after loading, as NewVariantProgram does for a fresh one, and before the kernel
    // is made from it.
    psCompiled->bVariant = true;
    return OCL_CreateKernelVariant(psCompiled, sKernel);
}

void LoadStoredVariants(const OCL_Kernel& sKernel, OCL_KernelVariantRecord& record)
{
    const std::vector<uint8_t> list = BinaryCacheLoad(KeyListKey(record));
    // A list of any other size, an empty one included, is ignored, because the load below reads a
    // whole VariantKeys.
    if (list.size() != sizeof(VariantKeys))
        return;
    for (const uint32_t uKey : LoadUnaligned<VariantKeys>(list.data())) {
        // A zero ends the list, so keys 7, 9, 0, 0 load two variants. One that cannot be loaded is
        // passed over and the rest are still tried.
        if (uKey == 0)
            break;
        if (OCL_Ref<OCL_Kernel> psVariant = LoadStoredVariant(sKernel, uKey))
            record.OCL_InsertKernelVariant(uKey, std::move(psVariant), {});
    }
}

CompiledProgramPtr NewVariantProgram(const OCL_CompiledProgram& sOrdinary)
{
    const CompiledProgramPtr psCompiled = OCL_NewCompiledProgram();
    if (!psCompiled) {
        NJ_ERROR("OCL Recompile: Could not allocate computeprogram");
        return nullptr;
    }
    psCompiled->bVariant = true;
    // The variant gets a copy of its own. CompileVariant sets only psOutput on its block, so the
    // intermediate code travels to the front end inside this object.
    psCompiled->pIntermediate = static_cast<uint8_t*>(OCL_MallocCallback(sOrdinary.uIntermediateSize));
    if (!psCompiled->pIntermediate) {
        NJ_ERROR("OCL Recompile: Could not allocate sLLVMIntermediate.pvData for computeprogram");
        return nullptr;
    }
    // Set only once the buffer exists, so the size never describes a null pointer.
    psCompiled->uIntermediateSize = sOrdinary.uIntermediateSize;
    std::ranges::copy(sOrdinary.Intermediate(), psCompiled->pIntermediate);
    return psCompiled;
}

CompiledProgramPtr CompileVariant(const RecompileJob& sJob)
{
    OCL_Kernel& sKernel = *sJob.psKernel;
    const OCL_CompiledProgram& sOrdinary = *sKernel.sBuild.psCompiled;
    const OCL_CompilerModuleTable* psModule = OCL_GetCompilerModule();
    const CompiledProgramPtr psCompiled = psModule ? NewVariantProgram(sOrdinary) : nullptr;
    if (!psCompiled)
        return nullptr;

    // The request points into this vector, so it has to live until the front end returns.
    std::vector<OCL_ArgSpecialisation> args(sJob.args.size());
    std::ranges::transform(sJob.args, args.begin(), &RecordedArgument::ForFrontEnd);
    const OCL_RecompileRequest sRequest{.psArgs = args.data(),
                                        .uArgCount = static_cast<uint32_t>(args.size()),
                                        .bGlobalSizesMatch = sJob.bGlobalSizesMatch,
                                        .sWorkSizes = sJob.sWorkSizes,
                                        .pszKernelName = sKernel.name.c_str(),
                                        .uNamedRecordCount = sOrdinary.uNamedRecordCount,
                                        .psNamedRecords = sOrdinary.psNamedRecords,
                                        .psOrdinaryKernel = sKernel.psCompiled};
    OCL_CompileOptionsBlock sBlock = OCL_SetupCompileOptions(*sKernel.psProgram, sKernel.sBuild.options);
    sBlock.psOutput = psCompiled.get();
    // A result without kernels counts as a failure, even if the front end reports success.
    if (psModule->pfnRecompileKernel(&sBlock, &sRequest) == OCL_CompilerResult::Success &&
        psCompiled->uKernelCount != 0)
        return psCompiled;

    // Keeps later launches from trying a compile that has failed once. The earlier returns, for a
    // missing module or a lack of memory, leave variants on.
    sKernel.bVariantsOff = true;
    NJ_ERROR("OCL Recompile: Could not recompile the kernel, llvm");
    return nullptr;
}

// Asked when the job runs, which may be long after it was queued: the process may be exiting, the
// context released, or the variant made in the meantime. The cache is asked last, and only when it
// is in use.
bool IsWorthCompiling(const RecompileJob& sJob)
{
    const OCL_Kernel& sKernel = *sJob.psKernel;
    return !OCL_Global().bExiting && !sKernel.psProgram->psContext->bReleased && !sKernel.psVariants->Find(sJob.uKey) &&
           !(OCL_GetSettings().bEnableKernelBlobCache && OCL_IsProgramInBlobCache(sJob.uKey));
}

void OCL_RecompileKernel(const RecompileJob& sJob)
{
    const CompiledProgramPtr psCompiled = IsWorthCompiling(sJob) ? CompileVariant(sJob) : nullptr;
    if (!psCompiled)
        return;

    // When only the job still holds the kernel, the variant is of use to a later process alone.
    const OCL_Kernel& sKernel = *sJob.psKernel;
    OCL_Ref<OCL_Kernel> psVariant;
    // A count of 1 is the job's own reference. psVariant then stays empty, which is no error, and
    // the code goes on to store the compiled program.
    if (sKernel.sRefCount.Get() > 1 && !(psVariant = OCL_CreateKernelVariant(psCompiled, sKernel))) {
        NJ_ERROR("OCL Recompile: could not create kernel");
        return;
    }
    // Must come before the list is stored, since Keys() is to include the new key. That is why an
    // empty variant is inserted too.
    sKernel.psVariants->OCL_InsertKernelVariant(sJob.uKey, std::move(psVariant), sJob.args);
    if (OCL_GetSettings().bEnableKernelBlobCache) {
        // The program is stored before the list that names it. The list is written whole each
        // time, replacing the former one under the same key.
        OCL_StoreProgramToBlobCache(*psCompiled, sJob.uKey);
        BinaryCacheStore(KeyListKey(*sKernel.psVariants), BytesOfValue(sKernel.psVariants->Keys()));
    }
}

ZOLSRV_ERROR RunRecompileTask(RecompileJob& sJob)
{
    // Takes over the job that OCL_RecompileGetKernel released to the queue. Running out of memory
    // costs only the variant, so the task reports success all the same.
    const std::unique_ptr<RecompileJob> psOwned(&sJob);
    std::ignore = TryAllocating([&] { OCL_RecompileKernel(sJob); });
    return ZOLSRV_OK;
}

} // namespace

void OCL_CreateVariantRecord(OCL_Kernel& sKernel)
{
    // Variants are compiled from the intermediate code, so a program without any gets no record,
    // and OCL_RecompileGetKernel then returns at its first test.
    if (!OCL_GetSettings().bEnableRecompile || sKernel.sBuild.psCompiled->Intermediate().empty())
        return;
    sKernel.psVariants = TryNew<OCL_KernelVariantRecord>(sKernel, BaseKey(sKernel));
    if (!sKernel.psVariants) {
        NJ_ERROR("OCL Recompile: Could not allocate memory for recompile");
        NJ_ERROR("OCL Recompile: Could not create recompile struct");
        sKernel.bVariantsOff = true;
    } else if (OCL_GetSettings().bEnableKernelBlobCache) {
        // Running out of memory here is not an error: the record stays in use with the variants
        // loaded so far.
        std::ignore = TryAllocating([&] { LoadStoredVariants(sKernel, *sKernel.psVariants); });
    }
}

OCL_Ref<OCL_Kernel> OCL_RecompileGetKernel(OCL_Kernel& sKernel, const OCL_WorkSizes& sSizes, LaunchTiming eTiming)
{
    if (!sKernel.psVariants || sKernel.bVariantsOff)
        return {};
    const APITrace trace(TraceId::SetupNDRangeKernel, sKernel.sTraced);
    auto [psVariant, psJob] = sKernel.psVariants->Choose(sSizes, eTiming);
    // Without a job the choice is final, and it may be empty.
    if (!psJob)
        return psVariant;

    if (OCL_GetSettings().bImmediateRecompile) {
        if (!TryAllocating([&] { OCL_RecompileKernel(*psJob); }))
            NJ_ERROR("%s: Failed to recompile kernel", __func__);
        // OCL_RecompileKernel returns nothing, so the outcome is looked up by key. After a failed
        // compile there is nothing to find.
        return sKernel.psVariants->Find(psJob->uKey);
    }
    // Ownership passes to the task only when queueing worked; otherwise psJob frees the job on
    // return. In both cases this launch gets no variant, as the compile finishes later if at all.
    if (OCL_QueueGlobalTask(OCL_TaskContextIndex::Recompiles, OCL_TaskFunction<RunRecompileTask>, psJob.get(),
                            "Recompile Kernel"))
        std::ignore = psJob.release();
    else
        NJ_ERROR("%s: Failed to create recompile kernel task", __func__);
    return {};
}
