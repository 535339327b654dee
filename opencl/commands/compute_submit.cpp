// Turns a launch into control-stream words, in its queue's stream or in a recording.
#include "common/services/arithmetic.h"
#include "opencl/commands/dispatch.h"
#include "opencl/commands/event.h"
#include "opencl/commands/kernel_constants.h"
#include "opencl/commands/kick.h"
#include "opencl/commands/launch_memory.h"
#include "opencl/commands/queue.h"
#include "opencl/memory/coherence.h"

#include <algorithm>

namespace {

constexpr char kSubmit[] = "OCL_SubmitComputeTask";
constexpr uint32_t kProgramAlignmentDwords = hw::CDM::kProgramAlignment / sizeof(uint32_t);

// The constant load and the dispatch.
constexpr uint32_t kMaxLaunchDwords = hw::CDM::kPlainEntryDwords + kMaxDispatchDwords;

// Room in the PDS heap for a launch's constants and, behind them, the program that loads them.
struct ConstantSpace {
    // Stays null for a launch without constants, and also when no room could be had.
    uint32_t* puWords = nullptr;
    DeviceAddress uAddress = 0;
};

// Counts the constants held in registers, each of which takes one dword. Zero means that the
// launch needs neither a load program nor constant space.
uint32_t ConstantDwords(const OCL_Kernel& sKernel)
{
    return static_cast<uint32_t>(sKernel.constants.size());
}

// The program begins at the first aligned dword behind the constants. If the alignment were 4
// dwords, 5 constants would put it at dword 8 and leave 3 unused.
uint32_t ProgramStart(const OCL_Kernel& sKernel)
{
    return AlignUp(ConstantDwords(sKernel), kProgramAlignmentDwords);
}

// The program's size is rounded up too, so the total is a multiple of the alignment, and space
// that follows directly stays aligned.
uint32_t ConstantSpaceDwords(const OCL_Kernel& sKernel, const OCL_SharedUpdateProgram& sProgram)
{
    return ProgramStart(sKernel) + AlignUp(sProgram.SizeInDwords(), kProgramAlignmentDwords);
}

DeviceAddress StaticStreamAddress(OCL_Device& sDevice)
{
    return sDevice.StaticBuffer(OCL_StaticBuffer::StaticControlStream).DevAddr();
}

// Compares the local memory with the reserved slots that did get a register. With 8 slots of which
// 2 hold kOCLNoRegister, 6 dwords still fit and 7 need the extra constants.
bool NeedsExtraConstants(const OCL_Kernel& sKernel, uint64_t uLocalDwords)
{
    const auto& auSlots = sKernel.psCompiled->sInputRegisters.auReservedSlots;
    return uLocalDwords > auSlots.size() - std::ranges::count(auSlots, kOCLNoRegister);
}

// Describes what one launch asks of the kick that runs it. The caller merges the answer into the
// needs of the live kick or of the recording.
OCL_KickNeeds GetKickNeeds(const OCL_NDRangePayload& sLaunch, const OCL_KickParameters& sParameters)
{
    const OCL_Kernel& sKernel = *sLaunch.psKernel;
    const CorvexHwProgram& sHw = sKernel.psCompiled->sHw;
    OCL_KickNeeds sNeeds;
    sNeeds.bBarriers = sHw.uFlags.Any(CorvexHwFlag::UsesBarrier);
    sNeeds.bAtomics = sHw.uFlags.Any(CorvexHwFlag::UsesAtomics);
    sNeeds.uTempRegisters = sHw.uTempCount;
    sNeeds.uSharedRegisters = sParameters.uSharedRegisters;
    sNeeds.uSharedRegisterLoad = ConstantDwords(sKernel);
    sNeeds.auGroupSize = sParameters.auGroupSize;
    sNeeds.bExtraConstants = NeedsExtraConstants(sKernel, sLaunch.uLocalMemoryDwords);
    // The children can be started by the device during the same kick, so a single one that needs
    // extra constants is enough. Empty entries are passed over.
    for (const OCL_Ref<OCL_Kernel>& child : sKernel.children)
        sNeeds.bExtraConstants |=
            child && NeedsExtraConstants(*child, OCL_GetKernelConstantSizes(*child, {}).uLocalDwords);
    return sNeeds;
}

// Does nothing for a kernel that is no parent. For a parent, the kernel itself and each child must
// succeed, and a missing child counts as success.
bool GenerateDeviceEnqueueConstants(const OCL_NDRangePayload& sLaunch)
{
    const auto generate = [&](const OCL_Ref<OCL_Kernel>& kernel) {
        return !kernel || OCL_GenerateDeviceEnqueueConstants({kernel.Get(), &sLaunch});
    };
    if (!sLaunch.psKernel->bParent ||
        (generate(sLaunch.psKernel) && std::ranges::all_of(sLaunch.psKernel->children, generate)))
        return true;
    NJ_ERROR("%s: Failed to generate device enqueue constants", kSubmit);
    return false;
}

// They never change, so they are written once: earlier launches may be reading them.
bool WriteSpilledStatics(OCL_Kernel& sKernel)
{
    if (!sKernel.psInMemoryConstants || sKernel.bSpilledStaticsWritten)
        return true;
    const CPUMapping mapping(*sKernel.psInMemoryConstants->psAllocation);
    if (!mapping)
        return false;

    const std::span<const OCL_ConstantLoad> loads = sKernel.psCompiled->Constants();
    const size_t uFirst = sKernel.psCompiled->uInRegisterConstantCount;
    for (size_t i = uFirst; i < loads.size(); ++i) {
        if (loads[i].eKind == OCL_ConstantKind::CompileTimeStatic) {
            // The memory begins with the first constant that has no register, so indices are
            // shifted: with 10 constants in registers, load 12 goes to word 2.
            mapping.Get<uint32_t>()[i - uFirst] = loads[i].uIndex;
            sKernel.constantNames[i] = "Spilled Compile Time Static";
        }
    }
    // Set only after the loop, so a failed mapping leaves it false and the next launch tries
    // again. The flag belongs to the kernel, whose mutex both callers at the end hold.
    sKernel.bSpilledStaticsWritten = true;
    return true;
}

// Constants of these kinds keep the value that the kernel already holds, so they are not set up
// again for each launch.
bool IsFixedPerKernel(OCL_ConstantKind eKind)
{
    return eKind == OCL_ConstantKind::CompileTimeStatic || eKind == OCL_ConstantKind::SpilledConstantBuffer ||
           eKind == OCL_ConstantKind::DeviceEnqueue;
}

bool WriteRuntimeConstants(const OCL_NDRangePayload& sLaunch, uint32_t* puConstants)
{
    OCL_Kernel& sKernel = *sLaunch.psKernel;
    const std::span area(puConstants, ConstantDwords(sKernel));
    // The kernel's values are copied first and the ones that depend on the launch are then written
    // over them, so the fixed kinds are right without a step of their own.
    std::ranges::copy(sKernel.constants, puConstants);

    const std::span<const OCL_ConstantLoad> loads = sKernel.psCompiled->InRegisterConstants();
    for (uint32_t i = 0; i < loads.size(); ++i) {
        if (!IsFixedPerKernel(loads[i].eKind) && !OCL_SetupKernelConstants(loads[i], {&sKernel, &sLaunch}, i, area))
            return false;
    }
    return WriteSpilledStatics(sKernel);
}

// Writes the constants, their load if there are any, and the dispatch. Answers the end of the entries, or null.
uint32_t* WriteLaunch(const OCL_NDRangePayload& sLaunch, const OCL_SharedUpdateProgram* psProgram, ConstantSpace sSpace,
                      uint32_t* puEntries, OCL_KickNeeds& sNeeds)
{
    const OCL_Kernel& sKernel = *sLaunch.psKernel;
    // Null means that there are no constants, and the dispatch is then the first entry.
    if (psProgram) {
        if (!WriteRuntimeConstants(sLaunch, sSpace.puWords)) {
            NJ_ERROR("Failed to generate runtime in-register constants");
            NJ_ERROR("%s: Failed to prepare the control stream.", kSubmit);
            return nullptr;
        }
        const uint32_t uStart = ProgramStart(sKernel);
        // The program's address is also needed relative to the PDS heap's base. Constants 0x1000
        // bytes into the heap with a program 0x20 bytes behind their start give 0x1020.
        const DeviceAddress uOffset = sSpace.uAddress - sKernel.psProgram->psDevice->sHeaps.uPDSBase;
        puEntries =
            psProgram->Write(sSpace.uAddress, sSpace.puWords + uStart, uOffset + uStart * sizeof(uint32_t), puEntries);
    }

    OCL_KickParameters sParameters = OCL_GetKickParameters(sKernel, sLaunch.uLocalMemoryDwords);
    OCL_SetKickRange(sParameters, sLaunch.sWorkSizes);
    // Merging only after the constants were written means that a launch failing there adds nothing
    // to the needs.
    sNeeds.Merge(GetKickNeeds(sLaunch, sParameters));
    return OCL_WriteCDMKernelDispatch(sParameters, puEntries);
}

// The program depends only on how many constants it loads, so each is compiled once.
const OCL_SharedUpdateProgram* FindSharedUpdateProgram(OCL_KickTracker& sTracker, uint32_t uDwords)
{
    // The table is indexed by the number of dwords and grows as needed. Growing it moves only the
    // pointers, so a program that was handed out earlier stays where it is.
    auto& apsPrograms = sTracker.apsSharedUpdatePrograms;
    if (uDwords >= apsPrograms.size())
        apsPrograms.resize(uDwords + 1);
    if (!apsPrograms[uDwords]) {
        auto psProgram = std::make_shared<OCL_SharedUpdateProgram>();
        // A program that could not be generated is not stored, and a later launch with as many
        // constants tries again.
        if (!psProgram->Generate(uDwords))
            return nullptr;
        apsPrograms[uDwords] = std::move(psProgram);
    }
    return apsPrograms[uDwords].get();
}

// The stream's room is reserved first and both are committed together. Waiting for that room can kick, and a kick
// between a constant load and its dispatch would let the ring overwrite constants that are still needed.
bool WriteLiveLaunch(const OCL_NDRangePayload& sLaunch, OCL_KickTracker& sTracker)
{
    const OCL_Kernel& sKernel = *sLaunch.psKernel;
    // The reservation is for the largest possible launch, since the real length is known only
    // after writing. Below, only the words really written are committed.
    uint32_t* const puEntries = OCL_ReserveCDMSpace(sTracker, CBufKind::CDM_CTRL, kMaxLaunchDwords);
    if (!puEntries) {
        NJ_ERROR("%s: Failed to write control stream to buffer", "OCL_WriteCDMControlStream");
        NJ_ERROR("%s: Failed to write the control stream.", kSubmit);
        return false;
    }

    const OCL_SharedUpdateProgram* psProgram = nullptr;
    ConstantSpace sSpace;
    uint32_t uSpaceDwords = 0;
    if (ConstantDwords(sKernel) != 0) {
        if ((psProgram = FindSharedUpdateProgram(sTracker, ConstantDwords(sKernel)))) {
            uSpaceDwords = ConstantSpaceDwords(sKernel, *psProgram);
            sSpace.puWords = OCL_ReserveCDMSpace(sTracker, CBufKind::PDS_VERT, uSpaceDwords);
        }
        // Covers a program that could not be generated as well as a failed reservation. Neither
        // buffer has been advanced at this point.
        if (!sSpace.puWords) {
            NJ_ERROR("Failed to Load Constant Data");
            return false;
        }
        sSpace.uAddress = sTracker.PDSData().uHeapBase +
                          CBUF_GetBufferDeviceAddress(sTracker.sBuffers, sSpace.puWords, CBufKind::PDS_VERT);
    }

    // Nothing is committed if this fails, so the half-written entries do not become part of the
    // stream and the next launch writes over them.
    const uint32_t* puEnd = WriteLaunch(sLaunch, psProgram, sSpace, puEntries, sTracker.sNeeds);
    if (!puEnd)
        return false;
    // For a launch without constants this advances the buffer by 0 dwords.
    CBUF_UpdateBufferPos(sTracker.sBuffers, uSpaceDwords, CBufKind::PDS_VERT);
    CBUF_UpdateBufferPos(sTracker.sBuffers, static_cast<uint32_t>(puEnd - puEntries), CBufKind::CDM_CTRL);
    OCL_CheckCDMBufferSpace(sTracker);
    return true;
}

// The parent's writes are flushed and finished before the GPU reads the stream that they make up.
bool WriteDeviceEnqueueCall(const OCL_NDRangePayload& sLaunch, OCL_KickTracker& sTracker)
{
    const OCL_CDMEntries& sEntries = sTracker.psDevice->sCDMEntries;
    if (!OCL_WriteCDMWords(sTracker, sEntries.auMCUFlush)) {
        NJ_ERROR("OCL_WriteCDMIDFWDF failed.");
        return false;
    }
    if (!OCL_WriteCDMWords(sTracker, sEntries.auSharedFree)) {
        NJ_ERROR("OCL_WriteCDMSharedFree failed.");
        return false;
    }
    return OCL_WriteCDMFence(sTracker, CDMFence::Intermediate) &&
           OCL_WriteCDMCall(sTracker, sLaunch.psDeviceStream->DevAddr());
}

bool WaitsForStreamWork(const OCL_Command& sCommand)
{
    // The list of awaited events is read under the command's own mutex, as other threads may be
    // changing it.
    const ScopedLock lock(sCommand.hMutex);
    return std::ranges::any_of(sCommand.asAwaitedEvents, [](const OCL_EventRef& awaited) {
        return OCL_IsSyncObjectCommand(*awaited->psCommand);
    });
}

// Launches of an out-of-order queue overlap unless one waits for another, so their completion is left to the kick.
bool WriteLiveCommand(OCL_Command& sCommand, const OCL_NDRangePayload& sLaunch)
{
    OCL_KickTracker& sTracker = *sCommand.psQueue->psKickTracker;
    const bool bOutOfOrder = sCommand.psQueue->IsOutOfOrder();
    OCL_AddCommandToKick(sTracker, sCommand);

    // Launches already in the stream could otherwise overlap this one, so an awaited one needs a
    // fence in front. An in-order queue needs none here, since each of its launches ends with a
    // completion of its own.
    if (bOutOfOrder && WaitsForStreamWork(sCommand) && !OCL_WriteCDMFence(sTracker, CDMFence::Intermediate))
        return false;
    // The call for device-enqueued work comes after the parent's dispatch, because the parent
    // fills the stream that is called.
    if (!WriteLiveLaunch(sLaunch, sTracker) || (sLaunch.psDeviceStream && !WriteDeviceEnqueueCall(sLaunch, sTracker)))
        return false;
    if (!OCL_WriteCDMCall(sTracker, StaticStreamAddress(*sTracker.psDevice))) {
        NJ_ERROR("OCL_WriteCDMStaticKernels failed.");
        return false;
    }

    OCL_Command* const psCommand = &sCommand;
    if (bOutOfOrder)
        sTracker.apsDeferred.push_back(psCommand);
    else if (!OCL_WriteCDMCompletion(sTracker, {&psCommand, 1}))
        return false;
    // Reached only when all of the command's words are in the stream.
    sCommand.bSubmitted = true;
    return true;
}

bool WriteRecordedLaunch(OCL_RecordedLaunch& sRecorded, OCL_Device& sDevice)
{
    const OCL_Kernel& sKernel = *sRecorded.sPayload.psKernel;
    const bool bHasConstants = ConstantDwords(sKernel) != 0;
    // The constants belong to the recording, because every execution reads them again. Space in
    // the live ring would be overwritten by later launches.
    OCL_LaunchMemory& psMemory = sRecorded.psConstantMemory;
    // A local program is enough: its code is written into the recording's memory, so nothing
    // refers to this object afterwards.
    OCL_SharedUpdateProgram sProgram;
    CPUMapping mapping;
    if (bHasConstants) {
        if (sProgram.Generate(ConstantDwords(sKernel))) {
            psMemory = OCL_AllocLaunchMemory(
                sDevice, {"Recorded constants", ConstantSpaceDwords(sKernel, sProgram) * sizeof(uint32_t),
                          kGPUInputMemFlags, OCL_HeapKind::PDS, hw::CDM::kProgramAlignment});
        }
        if (!psMemory || !(mapping = CPUMapping(*psMemory->psAllocation))) {
            NJ_ERROR("Failed to Load Constant Data");
            return false;
        }
    }

    // Sized for the largest launch plus one link, since the call to the static stream is added
    // behind the launch's own words.
    std::array<uint32_t, kMaxLaunchDwords + hw::CDM::kLinkDwords> auWords;
    const ConstantSpace sSpace{mapping.Get<uint32_t>(), bHasConstants ? psMemory->DevAddr() : 0};
    uint32_t* puEnd =
        WriteLaunch(sRecorded.sPayload, bHasConstants ? &sProgram : nullptr, sSpace, auWords.data(), sRecorded.sNeeds);
    if (!puEnd)
        return false;
    // Has to follow WriteLaunch, which fills in both the constants and the program; cleaning
    // earlier would miss those writes.
    if (bHasConstants)
        OCL_AddDeviceMemCacheOp(*psMemory, 0, psMemory->uSize, CacheOp::Clean);
    // Only the words up to the end that the encoder answers are kept. Finalising later joins them
    // with those of the level's other launches.
    sRecorded.auWords.assign(auWords.data(),
                             OCL_EncodeCDMStreamWords(hw::CDM::LinkKind::Call, StaticStreamAddress(sDevice), puEnd));
    return true;
}

void TraceSubmission(const OCL_NDRangePayload& sLaunch, const OCL_Device& sDevice)
{
    const OCL_WorkSizes& sSizes = sLaunch.sWorkSizes;
    // Nine words in a fixed order: the kernel's id, the number of dimensions, three local sizes,
    // three global sizes and the number of groups. Low32 keeps just the lower half of a size.
    const uint32_t auPayload[] = {sLaunch.psKernel->sTraced.uId, sSizes.uDimensions,        Low32(sSizes.auLocal[0]),
                                  Low32(sSizes.auLocal[1]),      Low32(sSizes.auLocal[2]),  Low32(sSizes.auGlobal[0]),
                                  Low32(sSizes.auGlobal[1]),     Low32(sSizes.auGlobal[2]), Low32(sSizes.uTotalGroups)};
    OCL_WriteTraceEndEvent(sDevice, TraceId::SubmitCompute, sLaunch.uJobId, OCL_Global().uKickCounter,
                           std::as_bytes(std::span(auPayload)));
}

// Does what live and recorded launches have in common and leaves the words themselves to the given
// function. The caller must hold the kernel's mutex, since the constants of the kernel are changed
// on the way.
template <typename Write>
cl_int OCL_SubmitComputeTask(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice, Write write)
{
    const OCL_TracedObject sTrace{&sDevice, sLaunch.uJobId};
    OCL_TraceAPIStart(TraceId::SubmitCompute, sTrace, "");

    const OCL_ConstantSizes sSizes = OCL_GetKernelConstantSizes(*sLaunch.psKernel, sLaunch.asArgs);
    // Stored in the payload before the writing starts, because WriteLaunch works out the kick's
    // parameters and needs from the local size.
    sLaunch.uLocalMemoryDwords = Low32(sSizes.uLocalDwords);
    sLaunch.uSpillDwords = Low32(sSizes.uSpilledDwords);
    // The steps stop at the first failure, and the write comes last, so no words are produced for
    // a launch that lacks its samplers, scratch buffer or device enqueue constants.
    if (!OCL_WriteSamplerStates(sLaunch, sDevice) || !OCL_ProvideScratchBuffer(sLaunch, sDevice) ||
        !GenerateDeviceEnqueueConstants(sLaunch) || !write()) {
        // Closes the trace opened above. On success TraceSubmission writes the end event instead,
        // so each start gets one end.
        OCL_TraceAPIEnd(TraceId::SubmitCompute, sTrace);
        NJ_ERROR("Failed to submit the compute task.");
        return CL_OUT_OF_RESOURCES;
    }
    TraceSubmission(sLaunch, sDevice);
    return CL_SUCCESS;
}

} // namespace

cl_int OCL_ExecuteNDRangeCommand(OCL_Command& sCommand)
{
    // Without a signal from the GPU the command is only marked as running here, and no words are
    // written for it.
    if (!sCommand.psEvent->bGPUSignalled) {
        OCL_SetCommandRunning(sCommand);
        return CL_SUCCESS;
    }

    auto& sLaunch = sCommand.Payload<OCL_NDRangePayload>();
    OCL_Device& sDevice = *sCommand.psQueue->psDevice;
    if (!OCL_PrepareArgumentMemory(sLaunch))
        return CL_OUT_OF_RESOURCES;

    // Two queues can launch the same kernel at once, and its constants, their names and the flag
    // for the spilled statics are shared between them. The lock lasts until the words are written.
    const ScopedLock lock(sLaunch.psKernel->sMutex);
    if (!OCL_CopyStructureArguments(sLaunch, sDevice) || !OCL_ProvideSpillBuffer(sLaunch, sDevice) ||
        !OCL_ProvidePrintfBuffers(sLaunch, sDevice))
        return CL_OUT_OF_HOST_MEMORY;
    return OCL_SubmitComputeTask(sLaunch, sDevice, [&] { return WriteLiveCommand(sCommand, sLaunch); });
}

// Writes into the recording instead of a queue's stream, so nothing is kicked. The argument memory
// is not prepared here, as that is done anew each time the command buffer is executed.
cl_int OCL_RecordNDRangeCommand(OCL_RecordedLaunch& sRecorded, OCL_CommandQueue& sQueue)
{
    OCL_NDRangePayload& sLaunch = sRecorded.sPayload;
    OCL_Device& sDevice = *sQueue.psDevice;

    const ScopedLock lock(sLaunch.psKernel->sMutex);
    if (!OCL_CopyStructureArguments(sLaunch, sDevice) || !OCL_ProvideSpillBuffer(sLaunch, sDevice))
        return CL_OUT_OF_RESOURCES;
    return OCL_SubmitComputeTask(sLaunch, sDevice, [&] { return WriteRecordedLaunch(sRecorded, sDevice); });
}
