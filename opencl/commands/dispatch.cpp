/*
 * Builds the PDS program that loads constants into the shared registers, and fills in the
 * parameters of a kernel's kick. Generate must succeed first, because the size queries and Write
 * read the output it stores. Kick parameters come in two steps: the kernel and the settings give
 * the fixed part, then the sizes of a launch give the range.
 */
#include "opencl/commands/dispatch.h"

#include "common/services/arithmetic.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/kernel.h"

#include <algorithm>

using namespace hw::CDM;

namespace {

constexpr uint32_t kProgramAlignmentDwords = kProgramAlignment / sizeof(uint32_t);

// Generate and Write both describe the upload through here, so the code and its data segment
// differ in the source address alone.
PDSSAInput DescribeUpload(uint32_t uDwords, DeviceAddress uSource)
{
    PDSSAInput sInput;
    sInput.AddBufferDMA({uDwords, 0, uSource});
    return sInput;
}

CDMExtent Narrow(const std::array<uint64_t, 3>& auSizes)
{
    return {Low32(auSizes[0]), Low32(auSizes[1]), Low32(auSizes[2])};
}

} // namespace

bool OCL_SharedUpdateProgram::Generate(uint32_t uConstantDwords)
{
    PDSSAInput sInput = DescribeUpload(uConstantDwords, 0);
    const ScopedLock lock(OCL_Global().sPSCMutex);
    if (!PDSGENShaderSACode(*OCL_Global().psPSCContext, sInput)) {
        NJ_ERROR("Failed to generate shared update program");
        return false;
    }
    // Stored only on success, so a failed Generate leaves the earlier state as it was.
    m_uConstantDwords = uConstantDwords;
    m_psOutput = std::move(sInput.psOutput);
    return true;
}

uint32_t OCL_SharedUpdateProgram::DataDwords() const
{
    return m_psOutput->uDataSegmentDwords;
}

uint32_t OCL_SharedUpdateProgram::SizeInDwords() const
{
    // The code starts on an aligned dword. If the alignment were 4 dwords, 5 of data and 10 of
    // code would take 8 + 10 = 18.
    return AlignUp(DataDwords(), kProgramAlignmentDwords) + m_psOutput->uCodeWords;
}

uint32_t OCL_SharedUpdateProgram::SourceAddressLoadIndex() const
{
    // Without such a load the result equals the number of loads, which is no valid index.
    const std::span<const PSCConstLoad> loads = m_psOutput->ConstLoads();
    return static_cast<uint32_t>(std::ranges::find(loads, PSCConstId::kFirstUploadBuffer, &PSCConstLoad::uId) -
                                 loads.begin());
}

uint32_t* OCL_SharedUpdateProgram::Write(DeviceAddress uConstants, uint32_t* puProgram, DeviceAddress uProgramOffset,
                                         uint32_t* puEntry) const
{
    // Must round as SizeInDwords does, or the code would overrun the room reserved for it.
    const uint32_t uCodeStart = AlignUp(DataDwords(), kProgramAlignmentDwords);
    PDSGENShaderSADataSegment(*m_psOutput, DescribeUpload(m_uConstantDwords, uConstants), puProgram);
    std::ranges::copy(m_psOutput->Code(), puProgram + uCodeStart);

    // Program addresses are in bytes: a code start of 8 dwords lies 32 bytes behind the data.
    const CDMProgram sProgram{uProgramOffset + uCodeStart * sizeof(uint32_t), uProgramOffset, DataDwords()};
    return OCL_EncodeCDMInternalKernel(puEntry, m_uConstantDwords, sProgram, CDMInternalKernel::LoadShareds);
}

OCL_KickParameters OCL_GetKickParameters(const OCL_Kernel& sKernel, uint32_t uLocalMemoryDwords)
{
    const OCL_Settings& sSettings = OCL_GetSettings();
    OCL_KickParameters sParameters;
    sParameters.sProgram = {sKernel.psPDSCode->uDevAddr, sKernel.psPDSData->uDevAddr, sKernel.uPDSDataDwords};
    sParameters.uSharedRegisters = sKernel.psCompiled->sHw.uSharedRegisterCount;
    sParameters.uLocalMemoryDwords = uLocalMemoryDwords;
    sParameters.uOrdering = ToUnderlying(sSettings.eWorkItemOrdering);
    sParameters.bSingleWorkGroup = sKernel.psCompiled->bSingleWorkGroup || sSettings.bDisableWGOptimisation;
    return sParameters;
}

void OCL_SetKickRange(OCL_KickParameters& sParameters, const OCL_WorkSizes& sSizes)
{
    sParameters.auGroupSize = Narrow(sSizes.auLocal);
    // Rounds up so that a partial group counts: 100 items in groups of 32 make 4 groups. The local
    // size must not be zero.
    for (size_t i = 0; i < sParameters.auGroupCount.size(); ++i)
        sParameters.auGroupCount[i] = Low32(DivCeil(sSizes.auGlobal[i], sSizes.auLocal[i]));
    if (sSizes.uNonUniform)
        sParameters.auLastGroupSize = Narrow(sSizes.auLastGroup);
}
