/*
 * Prepares the parameters and the hardware program for the Corvex compiler, runs it, reports
 * problems in the result, and links two compiled programs into one. NewCompiledProgram gives
 * either both parts or an empty program, and Compile then fills the hardware part. The compiler
 * context travels in that part's deleter, where Compile and LinkPrograms pick it up.
 */
#include "gles1/ffgen/compiled_program.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kTempLimit = 254;
constexpr uint32_t kParamsWord780 = 15;
constexpr uint32_t kParamsWord784 = 8;

} // namespace

// The cleanup call needs the structure intact, so it comes before the structure itself is freed.
// The memory must come from the malloc family, which also applies to linked programs.
void HwProgramDeleter::operator()(CorvexHwProgram* psHw) const
{
    ZOLCleanupCorvexHw(hCorvex, psHw);
    std::free(psHw);
}

HwProgramPtr NewHwProgram(CorvexContext* hCorvex)
{
    return {static_cast<CorvexHwProgram*>(std::calloc(1, sizeof(CorvexHwProgram))), {hCorvex}};
}

std::unique_ptr<CompileParams> NewCompileParams(CorvexProgramType eType, const ShaderGenOptions& options)
{
    auto psParams = TryNew<CompileParams>();
    if (!psParams)
        return nullptr;

    psParams->uFlags.Assign(CorvexCompileFlag::FullPrecision, options.bFullPrecision);
    // The option enables optimisation while the flag disables it, hence the negation.
    psParams->uFlags.Assign(CorvexCompileFlag::NoOptimisation, !options.bEnableCompilerOptimisations);
    psParams->uFlags.Assign(CorvexCompileFlag::ExtractConstantCalcs, options.bEnableCompilerExtractConstantCalcs);
    psParams->uTargetFlags = CorvexTargetFlag::RegisterConstants;
    psParams->eProgramType = eType;
    psParams->eExecutionMode = CorvexExecutionMode::PerPixel;
    psParams->uSampleCount = 1;
    psParams->uTempLimit = kTempLimit;
    psParams->auWords184.fill(~0u);
    psParams->uWord780 = kParamsWord780;
    psParams->uWord784 = kParamsWord784;
    return psParams;
}

CompiledProgram NewCompiledProgram(const char* pszCaller, CorvexContext* hCorvex, CorvexProgramType eType,
                                   const ShaderGenOptions& options)
{
    // Both allocations are attempted before either is checked. If one fails, the other is released
    // with the local program and the caller gets an empty one to test.
    CompiledProgram program{NewCompileParams(eType, options), NewHwProgram(hCorvex)};
    if (!program.psHw)
        NJ_ERROR("%s: Calloc for Corvex shader failed", pszCaller);
    else if (!program.psParams)
        NJ_ERROR("%s: Calloc for program parameters failed", pszCaller);
    else
        return program;
    return {};
}

CorvexError Compile(CompiledProgram& program, const CorvexInstruction* psFirst, std::span<const float> afBuiltins)
{
    const auto uCount = static_cast<uint32_t>(afBuiltins.size());
    // Sets one bit for each builtin: four values give 0xF, none gives 0. The count has to stay
    // below 32 for the shift to be valid.
    const uint32_t uComponentMask = (1u << uCount) - 1;
    const CorvexBuiltinConstants builtins{uCount, &uComponentMask, afBuiltins.data()};
    return ZOLCorvexCompileToHw(program.psHw.get_deleter().hCorvex, psFirst, &builtins, program.psParams.get(),
                                program.psHw.get());
}

bool CheckCompileResult(const char* pszCaller, CorvexError eResult)
{
    if (eResult != CorvexError::None)
        NJ_ERROR("%s: ZOLCorvexCompileToHw failed with error (%d)", pszCaller, ToUnderlying(eResult));
    return eResult == CorvexError::None;
}

// Starting from null means that a link that produces nothing comes back as a null pointer. The
// result takes the deleter of the first program, so both should belong to the same context.
HwProgramPtr LinkPrograms(const USCLinkAllocator& allocator, const CompiledProgram& first,
                          const CompiledProgram& second)
{
    CorvexHwProgram* psLinked = nullptr;
    LinkUSCPrograms(allocator, *first.psHw, *second.psHw, psLinked);
    return {psLinked, first.psHw.get_deleter()};
}

// Only logs, so the caller carries on whatever is found. A supported buffer may have constants in
// registers but not in memory, while any other buffer must be unused: four register constants pass
// in the first case and are reported in the second.
void CheckConstantBuffers(const char* pszCaller, const CorvexHwProgram& hw,
                          std::span<const CorvexConstantBuffer> aeSupported)
{
    for (uint32_t uBuffer = 0; uBuffer < kCorvexConstantBufferCount; ++uBuffer) {
        const CorvexBufferUse& use = hw.psTables->asBuffers[uBuffer];
        if (std::ranges::count(aeSupported, CorvexConstantBuffer{uBuffer}) != 0) {
            if (use.uMemoryCount != 0)
                NJ_ERROR("%s: Unsupported constant location", pszCaller);
        } else if (use.uRegisterCount != 0 || use.uMemoryCount != 0) {
            NJ_ERROR("%s: Unsupported constant buffer", pszCaller);
        }
    }
}
