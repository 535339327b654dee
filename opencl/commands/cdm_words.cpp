#include "opencl/commands/cdm_words.h"

#include "common/services/arithmetic.h"
#include "platform/hw/register_pairs.h"

#include <algorithm>

using namespace hw::CDM;

namespace {

// What the PDS program of every kernel asks for.
constexpr uint32_t kKernelInputRegisters = 2;
constexpr uint32_t kKernelTempRegisters = 4;

// How many work-groups fit a core beside each other when each takes that much local memory.
uint32_t GroupsPerCore(uint32_t uCoefficientDwords)
{
    if (uCoefficientDwords == 0)
        return kMaxGroupsPerCore;
    return std::min(kCoefficientDwords / AlignUp(uCoefficientDwords, kCoefficientBlockDwords), kMaxGroupsPerCore);
}

uint32_t EncodeGroupSize(const CDMExtent& auSize)
{
    return GroupSize::X(auSize[0] - 1) | GroupSize::Y(auSize[1] - 1) | GroupSize::Z(auSize[2] - 1);
}

uint32_t* EncodeAddress(uint32_t uFirstWord, DeviceAddress uAddress, uint32_t* puDest)
{
    *puDest++ = uFirstWord | AddressHigh(High32(uAddress));
    *puDest++ = Low32(uAddress) & kAddressLowMask;
    return puDest;
}

uint32_t* EncodeEvent(DeviceAddress uAddress, uint32_t* puDest)
{
    constexpr uint32_t kCompleteValue = 0;
    puDest = EncodeAddress(EventKind(kEventWriteEachCore), uAddress, puDest);
    *puDest++ = kCompleteValue;
    return puDest;
}

uint32_t EncodeFirstWord(const CDMKernelDescriptor& sKernel)
{
    return Kind(sKernel.eKind) | Word0::Task(sKernel.bTask) |
           Word0::PDSDataQuads(DivCeil(sKernel.sProgram.uDataDwords, 4)) |
           Word0::InputPairs(hw::RegisterPairs(sKernel.uInputRegisters)) |
           Word0::SharedPairs(hw::RegisterPairs(sKernel.uSharedRegisters)) |
           Word0::SingleWorkGroup(sKernel.bSingleWorkGroup) | Word0::HasLastGroup(sKernel.auLastGroupSize.has_value()) |
           (sKernel.bFlushCaches ? Word0::CacheControl.kMask : 0) | Word0::Ordering(sKernel.uOrdering) |
           Word0::HasEvent(sKernel.uEventAddress.has_value());
}

} // namespace

uint32_t* OCL_EncodeCDMKernelWords(const CDMKernelDescriptor& sKernel, uint32_t* puDest)
{
    *puDest++ = EncodeFirstWord(sKernel);
    *puDest++ = (Low32(sKernel.sProgram.uDataAddress) & kProgramAddressMask) | Word1::AllCores(sKernel.bAllCores) |
                Word1::FenceProgram(sKernel.eKind == EntryKind::Fence) | Word1::FlushProgram(sKernel.bFlushProgram);
    *puDest++ =
        (Low32(sKernel.sProgram.uCodeAddress) & kProgramAddressMask) | Word2::WaitForFlush(sKernel.bFlushCaches);
    for (const uint32_t uCount : sKernel.auGroupCount)
        *puDest++ = uCount - 1;
    *puDest++ = Resources::CoefficientBlocks(DivCeil(sKernel.uCoefficientDwords, kCoefficientBlockDwords)) |
                Resources::TempPairs(hw::RegisterPairs(sKernel.uTempRegisters)) |
                Resources::ResidentItems(sKernel.uResidentItems);
    *puDest++ = EncodeGroupSize(sKernel.auGroupSize);
    if (sKernel.uEventAddress)
        puDest = EncodeEvent(*sKernel.uEventAddress, puDest);
    if (sKernel.auLastGroupSize)
        *puDest++ = EncodeGroupSize(*sKernel.auLastGroupSize);
    return puDest;
}

uint32_t* OCL_EncodeCDMStreamWords(LinkKind eKind, DeviceAddress uTarget, uint32_t* puDest)
{
    puDest = EncodeAddress(Kind(EntryKind::Link) | Link(eKind), uTarget, puDest);
    return eKind == LinkKind::Patchable ? std::fill_n(puDest, kPatchableLinkDwords - kLinkDwords, 0u) : puDest;
}

uint32_t* OCL_WriteCDMKernelDispatch(const OCL_KickParameters& sParameters, uint32_t* puDest)
{
    CDMKernelDescriptor sKernel;
    sKernel.sProgram = sParameters.sProgram;
    sKernel.bTask = true;
    sKernel.uOrdering = sParameters.uOrdering;
    sKernel.uInputRegisters = kKernelInputRegisters;
    sKernel.uTempRegisters = kKernelTempRegisters;
    sKernel.uSharedRegisters = sParameters.uSharedRegisters;
    sKernel.uCoefficientDwords = sParameters.uLocalMemoryDwords;
    sKernel.auGroupCount = sParameters.auGroupCount;
    sKernel.auGroupSize = sParameters.auGroupSize;
    sKernel.auLastGroupSize = sParameters.auLastGroupSize;

    // Work-groups share a slot only when they leave part of one free and their local memory lets several be resident.
    const uint32_t uItems = sKernel.auGroupSize[0] * sKernel.auGroupSize[1] * sKernel.auGroupSize[2];
    sKernel.uResidentItems = std::min(uItems * GroupsPerCore(sKernel.uCoefficientDwords), kSlotItems);
    sKernel.bSingleWorkGroup =
        sParameters.bSingleWorkGroup || uItems % kSlotItems == 0 || sKernel.uResidentItems == uItems;
    return OCL_EncodeCDMKernelWords(sKernel, puDest);
}

uint32_t* OCL_EncodeCDMInternalKernel(uint32_t* puDest, uint32_t uLoadedDwords, const CDMProgram& sProgram,
                                      CDMInternalKernel eKind)
{
    CDMKernelDescriptor sKernel;
    sKernel.sProgram = sProgram;
    sKernel.bAllCores = true;
    sKernel.bFlushProgram = sKernel.bFlushCaches = eKind == CDMInternalKernel::FlushMCU;
    sKernel.uCoefficientDwords = uLoadedDwords;
    sKernel.uResidentItems = GroupsPerCore(uLoadedDwords);
    sKernel.bSingleWorkGroup = sKernel.uResidentItems == 1;
    return OCL_EncodeCDMKernelWords(sKernel, puDest);
}

uint32_t* OCL_PreEncodeCDMInternalKernel(uint32_t* puDest, const CDMProgram& sFenceProgram, CDMFence eFence)
{
    CDMKernelDescriptor sKernel;
    sKernel.eKind = EntryKind::Fence;
    sKernel.sProgram = sFenceProgram;
    sKernel.bAllCores = eFence == CDMFence::Final;
    sKernel.uResidentItems = kMaxGroupsPerCore;
    return OCL_EncodeCDMKernelWords(sKernel, puDest);
}

uint32_t* OCL_EncodeCDMEventUpdate(const CDMEventEntry& auTemplate, DeviceAddress uSlot, uint32_t* puDest)
{
    return EncodeEvent(uSlot, std::copy_n(auTemplate.begin(), kPlainEntryDwords, puDest));
}

uint32_t* OCL_EncodeCDMStreamEnd(bool bExtraConstants, uint32_t* puDest)
{
    if (bExtraConstants)
        puDest = OCL_EncodeCDMStreamWords(LinkKind::Call, kExtraConstantsRoutine, puDest);
    *puDest++ = kEndWord;
    return puDest;
}

OCL_CDMEntries OCL_EncodeDeviceCDMEntries(const CDMProgram& sFence, const CDMProgram& sEventUpdate,
                                          const CDMProgram& sMCUFlush, bool bMCUFlushKernel)
{
    constexpr uint32_t kMCUFlushSharedDwords = 8;

    OCL_CDMEntries sEntries;
    OCL_PreEncodeCDMInternalKernel(sEntries.auIntermediateFence.data(), sFence, CDMFence::Intermediate);
    OCL_PreEncodeCDMInternalKernel(sEntries.auFinalFence.data(), sFence, CDMFence::Final);
    OCL_EncodeCDMInternalKernel(sEntries.auSharedFree.data(), 0, sEventUpdate, CDMInternalKernel::LoadShareds);
    OCL_EncodeCDMInternalKernel(sEntries.auMCUFlush.data(), kMCUFlushSharedDwords, sMCUFlush,
                                CDMInternalKernel::FlushMCU);

    CDMKernelDescriptor sEvent;
    sEvent.sProgram = sEventUpdate;
    sEvent.bTask = true;
    sEvent.bFlushCaches = !bMCUFlushKernel;
    sEvent.uResidentItems = 1;
    sEvent.uEventAddress = 0;
    OCL_EncodeCDMKernelWords(sEvent, sEntries.auEventUpdate.data());
    return sEntries;
}

void OCL_EncodeStaticControlStream(const OCL_CDMEntries& sEntries, bool bMCUFlushKernel, uint32_t* puDest)
{
    if (bMCUFlushKernel)
        puDest = std::ranges::copy(sEntries.auMCUFlush, puDest).out;
    *std::ranges::copy(sEntries.auSharedFree, puDest).out = kEndWord;
}
