/*
 * Builds the device's own compute programs and the control stream words that start them. Each
 * program is generated through the shared PSC context, copied into blocks of the device's code
 * heaps and described by a CDMProgram that holds its addresses. OCL_CreateInternalKernels makes
 * the fence, event update and MCU flush programs in that order, then encodes the device's entries
 * from them, and last writes the static stream from those entries. A failure at any step returns
 * false, and the blocks made so far stay with the device.
 */
#include "opencl/commands/internal_kernels.h"

#include "common/pdsc/pdsgen.h"
#include "common/services/arithmetic.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/compute_pds.h"

#include <algorithm>

namespace {

struct ProgramMessages {
    const char* pszGenerator;
    const char* pszShortName;
    const char* pszCodeName;
    const char* pszDataName;
    const char* pszDataSection;
};
constexpr ProgramMessages kFenceMessages{"GenerateCDMFenceProgram", "fence", "fence", "fence", "PDS data section"};
constexpr ProgramMessages kEventMessages{"GenerateCDMEventUpdateProgram", "event update", "Event Update", "EventUpdate",
                                         "the PDS Data section"};

// The device keeps the block. Null when the heap has none.
UCHMemBlock* AllocBlock(OCL_Device& sDevice, UCHMemHeap& sHeap, size_t uDwords)
{
    // A request for no words still takes one, so an empty data segment gets a block with an
    // address of its own.
    HeapBlockPtr psBlock(
        UCH_MemHeapAllocate(sHeap, static_cast<uint32_t>(std::max<size_t>(uDwords, 1) * sizeof(uint32_t))));
    return sDevice.psInternalKernels->apsBlocks.emplace_back(std::move(psBlock)).get();
}

uint32_t* Words(const UCHMemBlock& sBlock)
{
    return reinterpret_cast<uint32_t*>(sBlock.pvCPUAddr);
}

bool PlaceComputeProgram(OCL_Device& sDevice, bool bFence, const ProgramMessages& sMessages, CDMProgram& sProgram)
{
    // The PSC context is shared by all devices. The lock is held to the end of the function, so
    // the code and data are copied out before another thread can generate.
    const ScopedLock lock(OCL_Global().sPSCMutex);
    OCL_ComputePDSInput sInput;
    sInput.bFence = bFence;
    if (!PDSGENComputeCode(*OCL_Global().psPSCContext, sInput)) {
        NJ_ERROR("%s: Failed to generate compute program", sMessages.pszGenerator);
        return false;
    }

    const PSCOutput& sOutput = *sInput.psOutput;
    const UCHMemBlock* psCode = AllocBlock(sDevice, *sDevice.psPDSCodeHeap, sOutput.uCodeWords);
    if (!psCode) {
        NJ_ERROR("%s: Couldn't allocate CDM %s PDS code", sMessages.pszGenerator, sMessages.pszCodeName);
        return false;
    }
    const UCHMemBlock* psData = AllocBlock(sDevice, *sDevice.psPDSCodeHeap, sOutput.uDataSegmentDwords);
    if (!psData) {
        NJ_ERROR("%s: Couldn't allocate CDM %s PDS data", sMessages.pszGenerator, sMessages.pszDataName);
        return false;
    }
    std::ranges::copy(sOutput.Code(), Words(*psCode));
    if (!PDSGENComputeDataSegment(sInput, Words(*psData))) {
        NJ_ERROR("%s: Couldn't generate %s", sMessages.pszGenerator, sMessages.pszDataSection);
        return false;
    }
    // The order is code address, data address and data size, the last counted in dwords.
    sProgram = {psCode->uDevAddr, psData->uDevAddr, sOutput.uDataSegmentDwords};
    return true;
}

bool OCL_GenerateComputePrograms(OCL_Device& sDevice, CDMProgram& sFence, CDMProgram& sEventUpdate)
{
    // The first failure stops the work: when the fence program fails, the event update program is
    // not tried.
    const ProgramMessages* psFailed = nullptr;
    if (!PlaceComputeProgram(sDevice, true, kFenceMessages, sFence))
        psFailed = &kFenceMessages;
    else if (!PlaceComputeProgram(sDevice, false, kEventMessages, sEventUpdate))
        psFailed = &kEventMessages;
    if (psFailed)
        NJ_ERROR("%s: Failed to create CDM %s program", __func__, psFailed->pszShortName);
    return !psFailed;
}

bool OCL_GenerateMCUFenceDWords(OCL_Device& sDevice, CDMProgram& sProgram)
{
    // The code is viewed as bytes for the copy, while AllocBlock counts dwords, hence the
    // division.
    const auto flushCode = std::as_bytes(std::span(hw::CDM::kMCUFlushCode));
    const UCHMemBlock* psShader = AllocBlock(sDevice, *sDevice.psUSCCodeHeap, flushCode.size() / sizeof(uint32_t));
    if (!psShader) {
        NJ_ERROR("%s: Unable to allocate MCU Flush codeblock", __func__);
        return false;
    }
    std::memcpy(psShader->pvCPUAddr, flushCode.data(), flushCode.size());

    const OCL_DeviceMemInfo& sShareds = sDevice.StaticBuffer(OCL_StaticBuffer::MCUFlushShareds);
    const ScopedLock lock(OCL_Global().sPSCMutex);
    PDSSAInput sInput;
    sInput.bStartUSC = true;
    sInput.uUSCCodeAddress = psShader->uDevAddr;
    // The DMA covers the whole static buffer, and its length is in dwords: a buffer of 64 bytes
    // gives 16.
    sInput.AddBufferDMA({Low32(sShareds.uSize / sizeof(uint32_t)), 0, sShareds.DevAddr()});
    if (!PDSGENShaderSACode(*OCL_Global().psPSCContext, sInput)) {
        NJ_ERROR("%s: Failed to generate MCU Flush program", __func__);
        return false;
    }

    const PSCOutput& sOutput = *sInput.psOutput;
    // Data and code share one block, with the data first. The code must start on its alignment, so
    // the data size is rounded up: if the alignment were 16 bytes, 5 dwords of data would put the
    // code at dword 8.
    const uint32_t uCodeStart = AlignUp(sOutput.uDataSegmentDwords, hw::CDM::kProgramAlignment / sizeof(uint32_t));
    const UCHMemBlock* psImage = AllocBlock(sDevice, *sDevice.psPDSCodeHeap, uCodeStart + sOutput.uCodeWords);
    if (!psImage)
        return false;
    PDSGENShaderSADataSegment(sInput, Words(*psImage));
    std::ranges::copy(sOutput.Code(), Words(*psImage) + uCodeStart);
    // uCodeStart counts dwords, while device addresses count bytes.
    sProgram = {psImage->uDevAddr + uCodeStart * sizeof(uint32_t), psImage->uDevAddr, sOutput.uDataSegmentDwords};
    return true;
}

} // namespace

bool OCL_CreateInternalKernels(OCL_Device& sDevice)
{
    // This must come first, because AllocBlock stores each block in this object.
    sDevice.psInternalKernels = std::make_unique<OCL_InternalKernels>();
    CDMProgram sFence, sEventUpdate, sMCUFlush;
    if (!OCL_GenerateComputePrograms(sDevice, sFence, sEventUpdate))
        return false;
    if (!OCL_GenerateMCUFenceDWords(sDevice, sMCUFlush)) {
        NJ_ERROR("Failed to generate CDM MCU Fence words");
        return false;
    }

    // Both encoders take the same copy of the setting, so the entries and the stream agree on
    // whether the flush kernel is used.
    const bool bMCUFlushKernel = OCL_GetSettings().bEnableMCUFlushKernel;
    sDevice.sCDMEntries = OCL_EncodeDeviceCDMEntries(sFence, sEventUpdate, sMCUFlush, bMCUFlushKernel);

    // The entries are complete by now, as the stream is encoded from them. The mapping lasts until
    // the function returns.
    const CPUMapping stream(*sDevice.StaticBuffer(OCL_StaticBuffer::StaticControlStream).psAllocation);
    if (!stream) {
        NJ_ERROR("Failed to generate static control stream");
        return false;
    }
    OCL_EncodeStaticControlStream(sDevice.sCDMEntries, bMCUFlushKernel, stream.Get<uint32_t>());
    return true;
}
