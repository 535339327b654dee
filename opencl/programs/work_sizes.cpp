/*
 * Turns the range of a launch into a full set of three-sided sizes, with the number of work-groups
 * and the size of the last group on each side. A given local size is kept, unless it is a single
 * item and nothing lets the kernel notice a change; otherwise one is chosen within the kernel's
 * limit. The required size is not filled in here, so a caller that has no local size asks
 * OCL_GetRequiredWorkGroupSize first. Nothing is kept between calls.
 */
#include "opencl/programs/work_sizes.h"

#include "common/services/arithmetic.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/kernel.h"

#include <algorithm>

namespace {

using Sizes = std::array<uint64_t, 3>;

// A kernel that depends on any of these can tell one local size from another.
constexpr Flags<OCL_KernelOption> kSeesLocalSize = OCL_KernelOption::LocalId | OCL_KernelOption::LocalSize |
                                                   OCL_KernelOption::GroupId | OCL_KernelOption::GroupCount |
                                                   OCL_KernelOption::LocalMemory;

// uMissing fills the sides of the range when the array is null, and uUnused fills those beyond
// uDimensions, which must not exceed 3. Global sizes 64, 32 become 64, 32, 1.
Sizes SizesOf(const size_t* puGiven, uint32_t uDimensions, uint64_t uMissing, uint64_t uUnused)
{
    Sizes auSizes{uUnused, uUnused, uUnused};
    for (uint32_t i = 0; i < uDimensions; ++i)
        auSizes[i] = puGiven ? puGiven[i] : uMissing;
    return auSizes;
}

// The product of three 32-bit sizes can exceed 64 bits.
uint64_t SaturatedProduct(const Sizes& auSizes)
{
    if (std::ranges::count(auSizes, 0) != 0)
        return 0;
    return (CheckedSize(auSizes[0]) * auSizes[1] * auSizes[2]).Value().value_or(UINT64_MAX);
}

bool HasRequiredSize(const OCL_CompiledKernel& sCompiled)
{
    // One nonzero side is enough here, while OCL_GetRequiredWorkGroupSize wants all three.
    return sCompiled.auRequiredGroupSize != std::array<uint32_t, 3>{};
}

// Work-groups of one item waste the hardware, so they are replaced whenever the kernel cannot tell.
bool MustKeepLocalSize(const OCL_Kernel& sKernel, const Sizes& auLocal)
{
    const OCL_CompiledKernel& sCompiled = *sKernel.psCompiled;
    return SaturatedProduct(auLocal) != 1 || sCompiled.bLimitsWorkGroup || sKernel.bParent ||
           OCL_GetSettings().bDisableWGOptimisation || HasRequiredSize(sCompiled) ||
           sCompiled.uOptions.Any(kSeesLocalSize);
}

uint64_t ChooseUnevenSize(uint64_t uGlobal, uint64_t uBudget)
{
    // Takes the largest power of two below the global size, within the budget: 100 gives 64, and
    // 64 gives 32. The remainder becomes a smaller last group.
    return uGlobal <= 1 ? 1 : std::min(std::bit_ceil(uGlobal) / 2, uBudget);
}

// Halves of the budget are preferred to larger divisors.
uint64_t ChooseDividingSize(uint64_t uGlobal, uint64_t uBudget)
{
    // With a budget of 128, a global size of 96 gives 32, although 96 would divide it too. For 35
    // no half fits, and the countdown below finds 35. A prime above the budget ends at 1.
    for (uint64_t uSize = uBudget; uSize > 1; uSize /= 2) {
        if (uGlobal % uSize == 0)
            return uSize;
    }
    while (uBudget > 1 && uGlobal % uBudget != 0)
        --uBudget;
    return uBudget;
}

Sizes ChooseLocalSize(const OCL_Kernel& sKernel, const Sizes& auGlobal)
{
    const uint64_t uItems = SaturatedProduct(auGlobal);
    // A range this small becomes one group. An empty range also returns here, with a zero side in
    // its local size. The saturated product keeps a huge range from wrapping round and passing as
    // small.
    if (uItems <= kSubGroupSize && uItems <= sKernel.uMaxWorkGroupSize)
        return auGlobal;

    const auto pfnChoose = sKernel.psCompiled->bNonUniformGroups ? ChooseUnevenSize : ChooseDividingSize;
    // At least 1, because the loop divides the budget by each side it picks.
    uint64_t uBudget = std::max(sKernel.uMaxWorkGroupSize, 1u);
    Sizes auLocal;
    for (size_t i = 0; i < auLocal.size(); ++i) {
        auLocal[i] = pfnChoose(auGlobal[i], uBudget);
        // Each side leaves less for the next, so the product stays within the limit. For 96, 8, 8
        // and a budget of 128, the dividing choice gives 32, 4, 1.
        uBudget /= auLocal[i];
    }
    return auLocal;
}

} // namespace

OCL_WorkSizes OCL_ComputeLocalWorkSize(const OCL_Kernel& sKernel, const OCL_NDRange& sRange)
{
    OCL_WorkSizes sSizes{.uDimensions = sRange.uDimensions};
    sSizes.auGlobal = SizesOf(sRange.puGlobalSizes, sRange.uDimensions, 0, 1);
    sSizes.auOffset = SizesOf(sRange.puOffsets, sRange.uDimensions, 0, 0);
    sSizes.auLocal = SizesOf(sRange.puLocalSizes, sRange.uDimensions, 1, 1);
    // The null test is needed because SizesOf has filled missing local sizes with 1, which would
    // look like a given size of one item.
    if (!sRange.puLocalSizes || !MustKeepLocalSize(sKernel, sSizes.auLocal))
        sSizes.auLocal = ChooseLocalSize(sKernel, sSizes.auGlobal);

    Sizes auGroupCounts{};
    for (size_t i = 0; i < auGroupCounts.size(); ++i) {
        const uint64_t uLocal = sSizes.auLocal[i];
        // A zero local side gives no groups instead of a division by zero. Global 100 with local
        // 64 gives two groups, the last of 36 items; global 128 gives two full ones.
        const uint64_t uRemainder = uLocal ? sSizes.auGlobal[i] % uLocal : 0;
        auGroupCounts[i] = uLocal ? DivCeil(sSizes.auGlobal[i], uLocal) : 0;
        sSizes.auLastGroup[i] = uRemainder ? uRemainder : uLocal;
        sSizes.uNonUniform |= uRemainder != 0;
    }
    sSizes.uTotalGroups = SaturatedProduct(auGroupCounts);
    return sSizes;
}

bool OCL_GetRequiredWorkGroupSize(const OCL_Kernel& sKernel, std::array<size_t, 3>& auSizes)
{
    const std::array<uint32_t, 3>& auRequired = sKernel.psCompiled->auRequiredGroupSize;
    // On failure auSizes is left untouched.
    if (std::ranges::count(auRequired, 0) != 0)
        return false;
    std::ranges::copy(auRequired, auSizes.begin());
    return true;
}

cl_int OCL_CheckRequiredWorkGroupSize(const OCL_Kernel& sKernel, const size_t* puLocalSizes, uint32_t uDimensions)
{
    const std::array<uint32_t, 3>& auRequired = sKernel.psCompiled->auRequiredGroupSize;
    if (!puLocalSizes)
        return HasRequiredSize(*sKernel.psCompiled) ? CL_INVALID_WORK_GROUP_SIZE : CL_SUCCESS;
    // A side that the launch does not have is 1.
    const auto isOne = [](uint32_t uSide) { return uSide == 1; };
    // A requirement of 8, 4, 1 accepts a two-dimensional 8, 4, but 8, 4, 2 does not, as its third
    // side is not 1.
    if (std::ranges::count(auRequired, 0) != 0 ||
        (std::equal(puLocalSizes, puLocalSizes + uDimensions, auRequired.begin()) &&
         std::all_of(auRequired.begin() + uDimensions, auRequired.end(), isOne)))
        return CL_SUCCESS;
    return CL_INVALID_WORK_GROUP_SIZE;
}
