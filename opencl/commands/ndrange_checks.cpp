/*
 * Decides whether a kernel launch may go ahead and with which sizes, answering the OpenCL error
 * code of the first test that fails. Check tests the program and arguments, then the global sizes,
 * the memory needs and the local sizes. Hints from the settings can replace the caller's sizes:
 * the range is then pointed at arrays inside the same object, so it must be read while that object
 * lives. Global sizes are settled before local ones, which have to divide them. The spill limit is
 * a separate step, because it needs the finished launch with its total of work-groups.
 */
#include "opencl/commands/ndrange_checks.h"

#include "common/services/arithmetic.h"
#include "opencl/commands/queue.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A kernel with a longer name gets no hint at all, not even the one for every kernel.
constexpr size_t kMaxHintedNameLength = 253;
// 536870912 bytes, or 512 MiB, for all work-groups of a launch together.
constexpr uint64_t kMaxSpilledBytes = 0x20000000;

using Sizes = std::array<size_t, 3>;

// The text behind the brace of the kernel's entry, or of the entry for every kernel.
const char* FindHintEntry(const std::string& hint, const std::string& kernelName)
{
    // The kernel's own entry wins wherever it stands. In *{8,8,1}blur{16,0,1} the kernel blur gets
    // the text from 16 on. The answer points into the hint, which has to outlive it.
    for (const std::string& key : {kernelName + '{', std::string("*{")}) {
        if (const size_t uPosition = hint.find(key); uPosition != std::string::npos)
            return hint.c_str() + uPosition + key.size();
    }
    return nullptr;
}

// A hint reads name{x,y,z}, in which a 0 keeps the caller's size.
bool OCL_ParseWGSAppHint(const char* pszHintName, const std::optional<std::string>& hint, const std::string& kernelName,
                         const size_t* puCallerSizes, uint32_t uDimensions, Sizes& auSizes)
{
    if (!hint || kernelName.empty() || kernelName.size() > kMaxHintedNameLength)
        return false;
    const char* pszNumber = FindHintEntry(*hint, kernelName);
    if (!pszNumber) {
        NJ_ERROR("Apphint %s\t(%s): Could not find * or kernel name %s", pszHintName, hint->c_str(),
                 kernelName.c_str());
        return false;
    }

    for (size_t& uSize : auSizes) {
        if (!pszNumber) {
            NJ_ERROR("Apphint %s\t(%s) not set correctly, correct format is LocalWGS=\"kernelname{x,y,z}\"",
                     pszHintName, hint->c_str());
            return false;
        }
        // strtol stops at the comma or brace behind the number.
        uSize = static_cast<size_t>(std::strtol(pszNumber, nullptr, 10));
        const char* pszComma = std::strchr(pszNumber, ',');
        pszNumber = pszComma ? pszComma + 1 : nullptr;
    }
    // Three zeros would keep every size, so this counts as no hint and the caller's pointer stays
    // in use.
    if (auSizes == Sizes{})
        return false;

    // With the hint {16,0,0} and a two-dimensional caller size of {64,32}, the result is
    // {16,32,1}: the second value comes from the caller, the third has no caller size and becomes
    // 1.
    for (uint32_t i = 0; i < auSizes.size(); ++i) {
        if (auSizes[i] == 0)
            auSizes[i] = puCallerSizes && i < uDimensions ? puCallerSizes[i] : 1;
    }
    return true;
}

bool AnyExceeds32Bits(const size_t* puValues, uint32_t uCount)
{
    // A null array passes, since offsets and sizes may be left out.
    return puValues && std::any_of(puValues, puValues + uCount, [](size_t uValue) { return uValue > UINT32_MAX; });
}

} // namespace

bool OCL_CheckedRange::IsEmpty() const
{
    const size_t* puSizes = m_range.puGlobalSizes;
    // Missing global sizes count as empty, and so does a single zero, as in {64,0}.
    return !puSizes || std::count(puSizes, puSizes + m_range.uDimensions, 0) != 0;
}

cl_int OCL_CheckedRange::CheckGlobalSizes(const OCL_Kernel& sKernel)
{
    // The override is used only if the caller gave sizes, so a launch without them stays empty.
    // The 32-bit check below then sees the sizes that will really be used.
    if (m_range.puGlobalSizes && OCL_ParseWGSAppHint("GlobalWGS", OCL_GetSettings().szGlobalWGS, sKernel.name,
                                                     m_range.puGlobalSizes, m_range.uDimensions, m_auGlobalOverride))
        m_range.puGlobalSizes = m_auGlobalOverride.data();

    return OCL_CheckRangeFitsIn32Bits(m_range);
}

cl_int OCL_CheckedRange::CheckLocalSizes(const OCL_Kernel& sKernel)
{
    // A hint comes before the caller's sizes, and the kernel's required size fills in only when
    // neither is there. If all three are missing, the pointer stays null and the launch passes
    // without a local size.
    if (OCL_ParseWGSAppHint("LocalWGS", OCL_GetSettings().szLocalWGS, sKernel.name, m_range.puLocalSizes,
                            m_range.uDimensions, m_auLocalOverride))
        m_range.puLocalSizes = m_auLocalOverride.data();
    else if (!m_range.puLocalSizes && OCL_GetRequiredWorkGroupSize(sKernel, m_auLocalOverride))
        m_range.puLocalSizes = m_auLocalOverride.data();
    if (!m_range.puLocalSizes)
        return CL_SUCCESS;

    size_t uItems = 1;
    for (uint32_t i = 0; i < m_range.uDimensions; ++i) {
        const size_t uLocal = m_range.puLocalSizes[i];
        const size_t uGlobal = m_range.puGlobalSizes ? m_range.puGlobalSizes[i] : 0;
        // Zero is tested first because it would be a divisor. A global size of 100 with a local
        // size of 32 leaves 4 items over, which only a kernel built for non-uniform groups
        // accepts.
        if (uLocal == 0 || (uGlobal % uLocal != 0 && !sKernel.sBuild.bNonUniformGroups))
            return CL_INVALID_WORK_GROUP_SIZE;
        // Bounding each dimension first also keeps the product below small.
        if (uLocal > kMaxWorkGroupSize)
            return CL_INVALID_WORK_ITEM_SIZE;
        uItems *= uLocal;
    }
    if (uItems > kMaxWorkGroupSize)
        return CL_INVALID_WORK_GROUP_SIZE;
    return uItems > sKernel.uMaxWorkGroupSize ? CL_OUT_OF_RESOURCES : CL_SUCCESS;
}

cl_int OCL_CheckedRange::Check(const OCL_CommandQueue& sQueue, OCL_Kernel& sKernel)
{
    if (sKernel.psProgram->psContext != sQueue.psContext)
        return CL_INVALID_CONTEXT;
    if (sKernel.psProgram->iBuildStatus != CL_BUILD_SUCCESS)
        return CL_INVALID_PROGRAM_EXECUTABLE;
    if (!OCL_AreAllKernelArgsSet(sKernel))
        return CL_INVALID_KERNEL_ARGS;
    OCL_MarkAliasedKernelArgs(sKernel);

    // Must come before anything that walks the size arrays, as the override arrays hold three
    // entries.
    if (m_range.uDimensions < 1 || m_range.uDimensions > m_auGlobalOverride.size())
        return CL_INVALID_WORK_DIMENSION;
    if (const cl_int err = CheckGlobalSizes(sKernel))
        return err;

    const uint64_t uLocalDwords = OCL_GetKernelConstantSizes(sKernel, sKernel.argValues).uLocalDwords;
    if (uLocalDwords > hw::CDM::kCoefficientDwords)
        return CL_OUT_OF_RESOURCES;
    m_uLocalMemoryDwords = Low32(uLocalDwords);
    if (const uint32_t uPrivateBytes = sKernel.psCompiled->sHw.sCompute.uPrivateBytes;
        uPrivateBytes > hw::CDM::kPrivateBytesPerItem) {
        NJ_ERROR("Kernel %s takes %u bytes of private memory in each work-item, more than the %u that the device has.",
                 sKernel.name.c_str(), uPrivateBytes, hw::CDM::kPrivateBytesPerItem);
        return CL_OUT_OF_RESOURCES;
    }

    if (const cl_int err = CheckLocalSizes(sKernel))
        return err;
    // Runs on the sizes after the hint, so a hinted local size is held against the kernel's
    // required size as well.
    return OCL_CheckRequiredWorkGroupSize(sKernel, m_range.puLocalSizes, m_range.uDimensions);
}

cl_int OCL_CheckRangeFitsIn32Bits(const OCL_NDRange& sRange)
{
    if (AnyExceeds32Bits(sRange.puGlobalSizes, sRange.uDimensions))
        return CL_INVALID_GLOBAL_WORK_SIZE;
    if (AnyExceeds32Bits(sRange.puOffsets, sRange.uDimensions))
        return CL_INVALID_GLOBAL_OFFSET;
    // The last global id is the sum less 1.
    for (uint32_t i = 0; sRange.puOffsets && sRange.puGlobalSizes && i < sRange.uDimensions; ++i) {
        // Offset 0xFFFFFFFF with size 1 passes, as the last id is 0xFFFFFFFF; size 2 is refused.
        if (sRange.puOffsets[i] + sRange.puGlobalSizes[i] > uint64_t{UINT32_MAX} + 1)
            return CL_INVALID_GLOBAL_OFFSET;
    }
    return CL_SUCCESS;
}

cl_int OCL_CheckSpillLimit(const OCL_NDRangePayload& sLaunch)
{
    // Spilled dwords are counted for one work-group and multiplied by the number of groups. 1024
    // dwords are 4096 bytes, so 65536 groups need 256 MiB and pass, while 262144 groups would need
    // 1 GiB and are refused.
    const CheckedSize uDwords = OCL_GetKernelConstantSizes(*sLaunch.psKernel, sLaunch.asArgs).uSpilledDwords;
    const bool bFits = (uDwords * sizeof(uint32_t) * sLaunch.sWorkSizes.uTotalGroups).FitsIn(kMaxSpilledBytes);
    return bFits ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}
