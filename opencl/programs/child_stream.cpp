// The control stream of a child kernel, written once so that its parent only has to copy and patch it on the device.
#include "opencl/commands/dispatch.h"
#include "opencl/commands/launch_memory.h"
#include "opencl/core/device.h"
#include "opencl/programs/kernel_memory.h"

#include <algorithm>

namespace {

// Put in front of the messages that go through Report.
constexpr const char* kCaller = "OCL_CreateChildKernelControlStream";
// Room behind the stream proper, which PlaceStream fills with end words.
constexpr uint32_t kSpareDwords = 48;
constexpr uint32_t kPatchableLinks = 2;

// The constant load, the dispatch, the flush, the shared-free entry, the fence and the links.
using StreamWords = std::array<uint32_t, 4 * hw::CDM::kPlainEntryDwords + kMaxDispatchDwords +
                                             kPatchableLinks * hw::CDM::kPatchableLinkDwords>;

cl_int Report(cl_int iError, const char* pszMessage)
{
    NJ_ERROR("%s: %s", kCaller, pszMessage);
    return iError;
}

// Builds the small program that loads the kernel's constants, puts it in device memory of its own
// and appends the entry that runs it to the stream. The child's record keeps the program's size
// and the index of its source address, so that the address can be found again in a copy. The
// stream position moves on only on success.
cl_int WriteConstantLoad(OCL_Kernel& sKernel, OCL_Device& sDevice, uint32_t*& puNext)
{
    OCL_SharedUpdateProgram program;
    if (!program.Generate(static_cast<uint32_t>(sKernel.constants.size()))) {
        NJ_ERROR("Failed to Load Constant Data");
        return CL_OUT_OF_RESOURCES;
    }

    ChildControlStream& sStream = sKernel.sChildStream;
    sStream.uPDSDataDwords = program.SizeInDwords();
    sStream.uDMAAddressOffset = program.SourceAddressLoadIndex();
    sStream.psPDSMemory =
        OCL_AllocLaunchMemory(sDevice, {"Child Pre-Generated PDS memory", program.SizeInDwords() * sizeof(uint32_t),
                                        kKernelDataFlags, OCL_HeapKind::PDS, hw::CDM::kProgramAlignment});
    if (!sStream.psPDSMemory)
        return Report(CL_OUT_OF_RESOURCES, "Unable to allocate device memory for child pre-generated PDS memory");
    const CPUMapping mapping(*sStream.psPDSMemory->psAllocation);
    if (!mapping)
        return Report(CL_OUT_OF_HOST_MEMORY, "Unable to map device memory for child pre-generated PDS memory");

    // The entry takes the program's place as an offset from the base of the PDS heap, not as a
    // full device address.
    puNext = program.Write(sKernel.psConstantBuffer->DevAddr(), mapping.Get<uint32_t>(),
                           sStream.psPDSMemory->DevAddr() - sDevice.sHeaps.uPDSBase, puNext);
    return CL_SUCCESS;
}

// Appends the dispatch and what has to follow it, in stream order, and returns the position behind
// the last word. The caller's array must have room for all of it, as nothing is checked here.
uint32_t* WriteLaunch(const OCL_Kernel& sKernel, const OCL_CDMEntries& sEntries, uint32_t* puNext)
{
    const uint32_t uLocalDwords = sKernel.psCompiled->sHw.sCompute.uLocalMemoryDwords;
    puNext = OCL_WriteCDMKernelDispatch(OCL_GetKickParameters(sKernel, uLocalDwords), puNext);
    for (const CDMPlainEntry& auEntry : {sEntries.auMCUFlush, sEntries.auSharedFree, sEntries.auIntermediateFence})
        puNext = std::ranges::copy(auEntry, puNext).out;
    // The target is still unknown, so the links are encoded with address 0 as placeholders.
    for (uint32_t i = 0; i < kPatchableLinks; ++i)
        puNext = OCL_EncodeCDMStreamWords(hw::CDM::LinkKind::Patchable, 0, puNext);
    return puNext;
}

// Copies the finished words into device memory. For 100 words it allocates 148 dwords, or 592
// bytes, and records a length of 100, so the spare end words are not counted.
cl_int PlaceStream(ChildControlStream& sStream, OCL_Device& sDevice, std::span<const uint32_t> words)
{
    const size_t uRoom = words.size() + kSpareDwords;
    sStream.psStream =
        OCL_AllocLaunchMemory(sDevice, {"Child PreGenerated Ctrl Stream", uRoom * sizeof(uint32_t), kKernelDataFlags});
    if (!sStream.psStream)
        return Report(CL_OUT_OF_RESOURCES,
                      "Unable to allocate device memory for child pre-generated control stream memory");
    const CPUMapping mapping(*sStream.psStream->psAllocation);
    if (!mapping)
        return Report(CL_OUT_OF_HOST_MEMORY,
                      "Unable to map device memory for child pre-generated control stream memory");

    std::fill_n(std::ranges::copy(words, mapping.Get<uint32_t>()).out, kSpareDwords, hw::CDM::kEndWord);
    sStream.uStreamDwords = static_cast<uint32_t>(words.size());
    return CL_SUCCESS;
}

} // namespace

// Does nothing for a kernel that is not a child. Memory allocated before a failure stays in the
// kernel's child stream record.
cl_int OCL_CreateChildKernelControlStream(OCL_Kernel& sKernel)
{
    if (!sKernel.IsChild())
        return CL_SUCCESS;

    OCL_Device& sDevice = *sKernel.psProgram->psDevice;
    // Left uninitialised, since only the words up to the position that WriteLaunch returns are
    // copied out.
    StreamWords auWords;
    uint32_t* puNext = auWords.data();
    // Without constants there is no load program, and the dispatch becomes the first entry of the
    // stream.
    if (const cl_int iError = sKernel.constants.empty() ? CL_SUCCESS : WriteConstantLoad(sKernel, sDevice, puNext))
        return iError;
    return PlaceStream(sKernel.sChildStream, sDevice,
                       {auWords.data(), WriteLaunch(sKernel, sDevice.sCDMEntries, puNext)});
}
