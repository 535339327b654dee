// Sorts a command buffer's graph into levels, and writes a control stream for each level that has launches.
#include "opencl/commands/command_buffer.h"
#include "opencl/commands/launch_memory.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"

#include <algorithm>

namespace {

// A recorded stream's write offsets are 32-bit words at this distance.
constexpr size_t kRecordedOffsetStride = 64;

// The levels point to launches and copies that the graph's nodes own, so the graph has to live as
// long as the levels do.
std::vector<OCL_CommandBufferLevel> SortIntoLevels(const OCL_CommandGraph& sGraph)
{
    std::vector<OCL_CommandBufferLevel> asLevels(sGraph.uLevelCount);
    // The first node is skipped, and the rest are numbered from level 1: a node with uLevel 3 goes
    // to asLevels[2]. The graph therefore must have at least that first node.
    for (const OCL_GraphNode& sNode : std::span(sGraph.asNodes).subspan(1)) {
        OCL_CommandBufferLevel& sLevel = asLevels[sNode.uLevel - 1];
        if (const auto* ppsLaunch = std::get_if<std::unique_ptr<OCL_RecordedLaunch>>(&sNode.sCommand)) {
            sLevel.apsLaunches.push_back(ppsLaunch->get());
            // One stream serves all launches of a level, so its needs have to cover each of them.
            sLevel.sNeeds.Merge((*ppsLaunch)->sNeeds);
        } else if (const auto* ppsCopy = std::get_if<std::unique_ptr<OCL_RecordedTransferCommand>>(&sNode.sCommand)) {
            ((*ppsCopy)->UsesTransferQueue() ? sLevel.apsTransfers : sLevel.apsCPUCommands).push_back(ppsCopy->get());
        }
    }
    return asLevels;
}

// Puts the launches' words one behind the other, then a single final fence for the whole level,
// then the end of the stream.
std::vector<uint32_t> AssembleStream(const OCL_CommandBufferLevel& sLevel, const OCL_CDMEntries& sEntries)
{
    std::vector<uint32_t> auWords;
    for (const OCL_RecordedLaunch* psLaunch : sLevel.apsLaunches)
        auWords.insert(auWords.end(), psLaunch->auWords.begin(), psLaunch->auWords.end());
    auWords.insert(auWords.end(), sEntries.auFinalFence.begin(), sEntries.auFinalFence.end());

    const size_t uEnd = auWords.size();
    // The length of the ending depends on bExtraConstants, so the same flag must go to the size
    // query and to the encoder, or the encoder would not fit the room made here.
    auWords.resize(uEnd + OCL_CDMStreamEndDwords(sLevel.sNeeds.bExtraConstants));
    OCL_EncodeCDMStreamEnd(sLevel.sNeeds.bExtraConstants, &auWords[uEnd]);
    return auWords;
}

// Null on failure.
OCL_LaunchMemory Upload(OCL_Device& sDevice, const OCL_LaunchMemoryRequest& sRequest, const void* pvContents)
{
    OCL_LaunchMemory psMemory = OCL_AllocLaunchMemory(sDevice, sRequest);
    const CPUMapping mapping = psMemory ? CPUMapping(*psMemory->psAllocation) : CPUMapping();
    if (!mapping)
        return nullptr;
    std::memcpy(mapping.Get(), pvContents, sRequest.uSize);
    // The CPU has just written the contents, so its caches have to be cleaned before the GPU can
    // read them from memory.
    OCL_AddDeviceMemCacheOp(*psMemory, 0, sRequest.uSize, CacheOp::Clean);
    return psMemory;
}

bool WriteLevelStream(OCL_CommandBufferLevel& sLevel, OCL_Device& sDevice)
{
    // Leaves psStream null, which is how the execution recognises a level without a compute kick.
    // The levels of shadow copies end here too.
    if (sLevel.apsLaunches.empty())
        return true;
    const std::vector<uint32_t> auWords = AssembleStream(sLevel, sDevice.sCDMEntries);
    sLevel.psStream = Upload(
        sDevice, {"Recorded ctrl stream alloc", auWords.size() * sizeof(uint32_t), kGPUInputMemFlags}, auWords.data());
    if (!sLevel.psStream)
        return false;

    // A write offset beyond the stream lets the GPU read all of it.
    std::array<uint8_t, hw::CDM::kOffsetSlotCount * sizeof(hw::CDM::OffsetSlot)> auOffsets{};
    // Taken from the size of the allocation, which may be larger than the request. An allocation
    // of 4096 bytes gives 4096 + 4 = 4100.
    const auto uWriteOffset = static_cast<uint32_t>(sLevel.psStream->psAllocation->uSize + sizeof(uint32_t));
    for (size_t i = 0; i < hw::CDM::kOffsetSlotCount; ++i)
        StoreUnaligned(&auOffsets[i * kRecordedOffsetStride], uWriteOffset);
    sLevel.psStreamOffsets = Upload(sDevice,
                                    {"Recorded ctrl stream offsets", auOffsets.size(), CL_MEM_READ_WRITE,
                                     OCL_HeapKind::General, sizeof(hw::CDM::OffsetSlot)},
                                    auOffsets.data());
    return sLevel.psStreamOffsets != nullptr;
}

bool BuildLevels(OCL_CommandBuffer& sBuffer)
{
    std::vector<OCL_CommandBufferLevel> asLevels = SortIntoLevels(sBuffer.sGraph);
    // Has to come before the streams are written, because it replaces the list of levels with a
    // longer one that also holds the copies.
    OCL_PlanShadowCopies(sBuffer, asLevels);
    for (OCL_CommandBufferLevel& sLevel : asLevels) {
        if (!WriteLevelStream(sLevel, *sBuffer.psQueue->psDevice))
            return false;
    }
    // Stored only when every level has its stream, so a failure leaves the buffer without
    // half-built levels.
    sBuffer.asLevels = std::move(asLevels);
    return true;
}

} // namespace

cl_int QAV_clFinalizeCommandBufferKHR(cl_command_buffer_khr hBuffer)
{
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    const ScopedLock lock(sBuffer.hMutex);
    // This allows finalising only once. The lock is held to the end, so a second caller waits and
    // then finds the state changed.
    if (sBuffer.eState != CL_COMMAND_BUFFER_STATE_RECORDING_KHR)
        return CL_INVALID_OPERATION;

    bool bBuilt = false;
    // Failure leaves the state at recording, so the call can be repeated; planning starts again
    // from an empty plan.
    if (!TryAllocating([&] { bBuilt = BuildLevels(sBuffer); }) || !bBuilt)
        return CL_OUT_OF_RESOURCES;
    sBuffer.eState = CL_COMMAND_BUFFER_STATE_EXECUTABLE_KHR;
    return CL_SUCCESS;
}
