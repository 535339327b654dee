/*
 * Gives an NDRange launch the device memory it needs beyond its arguments' own: copies of
 * structure arguments, spill and scratch buffers, printf buffers and sampler states. It also
 * readies the memory objects behind the arguments for the GPU. What is allocated for a launch is
 * stored in its payload, so it lives as long as the payload does, while spill and scratch use the
 * kernel's buffer when that will do. A step with nothing to provide succeeds without allocating.
 * After the launch has run, OCL_CompleteNDRangeCommand handles the printf buffers and makes writes
 * to external memory visible.
 */
#include "opencl/commands/launch_memory.h"

#include "common/services/arithmetic.h"
#include "opencl/commands/event.h"
#include "opencl/memory/coherence.h"
#include "opencl/programs/printf.h"
#include "platform/hw/texture_state.h"

#include <algorithm>

namespace {

// How many work-groups of one core can own spilled local memory at once.
constexpr uint64_t kSpillGroupsSingle = 61;
constexpr uint64_t kSpillGroupsShared = kSpillGroupsSingle * hw::CDM::kMaxGroupsPerCore;
constexpr uint64_t kSpillBytesPerDword = 8;

// A sampler that is written into the kernel's source.
namespace LiteralSampler {
constexpr BitField<uint32_t, 0> Normalised;
constexpr BitField<uint32_t, 1, 3> Addressing;
constexpr BitField<uint32_t, 4, 2> Filter;
// The literal's addressing field is an index into this table, so the order of the entries is part
// of the encoding.
constexpr cl_addressing_mode kAddressingModes[] = {CL_ADDRESS_NONE, CL_ADDRESS_CLAMP_TO_EDGE, CL_ADDRESS_CLAMP,
                                                   CL_ADDRESS_REPEAT, CL_ADDRESS_MIRRORED_REPEAT};
constexpr uint32_t kNearest = 1;
constexpr uint32_t kLinear = 2;
} // namespace LiteralSampler

// One entry of the table that the GPU reads: 16 bytes, of which the second word is written as
// zero. Its size also serves as the table's alignment.
struct SamplerState {
    uint64_t uWord;
    uint64_t uReserved;
};

constexpr hw::WrapMode WrapModeOf(cl_addressing_mode uMode)
{
    switch (uMode) {
    case CL_ADDRESS_CLAMP: return hw::WrapMode::ClampToBorder;
    case CL_ADDRESS_REPEAT: return hw::WrapMode::Repeat;
    case CL_ADDRESS_MIRRORED_REPEAT: return hw::WrapMode::MirroredRepeat;
    // CL_ADDRESS_NONE leaves reads outside the image undefined, so it can share the clamp to the
    // edge.
    default: return hw::WrapMode::ClampToEdge;
    }
}

constexpr uint64_t EncodeSampler(const SamplerSettings& sSettings)
{
    using namespace hw::Sampler;
    const hw::WrapMode eWrap = WrapModeOf(sSettings.uAddressingMode);
    // OpenCL's filter mode holds within every level, so it also rules a read of a smaller level of a mip chain.
    const bool bLinear = sSettings.uFilterMode == CL_FILTER_LINEAR;
    // OpenCL has one addressing mode for a whole sampler, so all three axes get the same wrap. The
    // hardware bit asks for texel coordinates, hence the negation.
    return LodBias(kZeroLodBias) | MaxLod(kMaxLodUnlimited) | MagLinear(bLinear) | MinLinear(bLinear) | WrapS(eWrap) |
           WrapT(eWrap) | WrapR(eWrap) | TexelCoordinates(!sSettings.bNormalizedCoords);
}

constexpr SamplerSettings kDefaultSampler{.bNormalizedCoords = CL_FALSE, .uAddressingMode = CL_ADDRESS_NONE};
// Pins the encoding at compile time: a change to a field's place or to a default breaks the build
// here.
static_assert(EncodeSampler(kDefaultSampler) == 0x0112401FFE000FFF);

// Unpacks a literal such as 0x80000027: bit 0 is set, so coordinates are normalised; bits 1 to 3
// hold 3, which is CL_ADDRESS_REPEAT; bits 4 and 5 hold 2, which is linear.
std::optional<SamplerSettings> DecodeLiteralSampler(uint32_t uLiteral)
{
    using namespace LiteralSampler;
    if (Filter.Get(uLiteral) != kNearest && Filter.Get(uLiteral) != kLinear) {
        NJ_ERROR("Invalid in-kernel filtering mode definition!");
        return std::nullopt;
    }
    // The three-bit field can hold up to 7 but the table has five entries, so this check must come
    // before the lookup.
    if (Addressing.Get(uLiteral) >= std::size(kAddressingModes)) {
        NJ_ERROR("Invalid in-kernel addressing mode definition!");
        return std::nullopt;
    }

    SamplerSettings sSettings;
    sSettings.bNormalizedCoords = Normalised.Test(uLiteral);
    sSettings.uAddressingMode = kAddressingModes[Addressing.Get(uLiteral)];
    sSettings.uFilterMode = Filter.Get(uLiteral) == kLinear ? CL_FILTER_LINEAR : CL_FILTER_NEAREST;
    return sSettings;
}

// An entry has three readings: the default sampler, a literal if negative, or else the index of a
// kernel argument. The default is matched before the sign is looked at. An index past the
// arguments has no answer, while an argument without a sampler gets the default.
std::optional<SamplerSettings> FindSampler(int32_t iEntry, const OCL_NDRangePayload& sLaunch)
{
    if (iEntry == kOCLDefaultSampler)
        return kDefaultSampler;
    if (iEntry < 0)
        return DecodeLiteralSampler(static_cast<uint32_t>(iEntry));
    if (static_cast<size_t>(iEntry) >= sLaunch.asArgs.size())
        return std::nullopt;
    const OCL_Sampler* psSampler = sLaunch.asArgs[iEntry].psSampler;
    return psSampler ? psSampler->sSettings : kDefaultSampler;
}

bool FillSamplerStates(const OCL_NDRangePayload& sLaunch)
{
    const CPUMapping mapping(*sLaunch.psSamplerStates->psAllocation);
    auto* psState = mapping.Get<SamplerState>();
    if (!psState)
        return false;
    // States are written in the order of Samplers(). The buffer was sized from uSamplerCount, so
    // the list must not be longer than that.
    for (const int32_t iEntry : sLaunch.psKernel->psCompiled->Samplers()) {
        const std::optional<SamplerSettings> sSettings = FindSampler(iEntry, sLaunch);
        // OpenCL defines CL_ADDRESS_REPEAT only for normalised coordinates, so this pair fails the
        // launch.
        if (!sSettings || (sSettings->uAddressingMode == CL_ADDRESS_REPEAT && !sSettings->bNormalizedCoords))
            return false;
        *psState++ = {EncodeSampler(*sSettings), 0};
    }
    return true;
}

bool AddPrintfBuffer(OCL_NDRangePayload& sLaunch, const OCL_Kernel& sKernel, OCL_Device& sDevice)
{
    OCL_LaunchMemory psMemory = OCL_AllocLaunchMemory(
        sDevice, {"Printf buffer", kPrintfBufferSize, CL_MEM_READ_WRITE | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV});
    if (!psMemory) {
        NJ_ERROR("Unable to allocate printf buffer");
        return false;
    }
    // The mapping stays with the memory, because completion reads the printed data through it.
    if (!OCL_MapDeviceMem(*psMemory)) {
        NJ_ERROR("Unable to map printf buffer");
        return false;
    }

    // The first word counts the bytes in use, itself included.
    std::memset(psMemory->sMapping.Get(), 0, kPrintfBufferSize);
    *psMemory->sMapping.Get<uint32_t>() = sizeof(uint32_t);
    sLaunch.asPrintfBuffers.push_back({&sKernel, std::move(psMemory)});
    return true;
}

// The object that the GPU touches for an argument, or null.
OCL_MemObject* GPUSideOf(const OCL_KernelArgValue& sValue)
{
    OCL_MemObject* psObject = sValue.bNull ? nullptr : sValue.psMemObject;
    // An image with a shadow is used by the GPU through that shadow, so preparation and marking go
    // there. An argument set to null counts as having no object.
    return psObject && psObject->psImage && psObject->psImage->psShadow ? psObject->psImage->psShadow.Get() : psObject;
}

// Leans towards yes: a plain buffer argument has no access qualifier, so it counts as written
// unless the object is read-only for kernels or the pointer is to constant memory.
bool MayWrite(const OCL_KernelArgInfo& sInfo, const OCL_MemObject& sObject)
{
    return sInfo.uAccessQualifier != CL_KERNEL_ARG_ACCESS_READ_ONLY && !(sObject.uFlags & CL_MEM_READ_ONLY) &&
           sInfo.eAddressSpace != OCL_AddressSpace::Constant;
}

} // namespace

OCL_LaunchMemory OCL_AllocLaunchMemory(OCL_Device& sDevice, const OCL_LaunchMemoryRequest& sRequest)
{
    OCL_LaunchMemory psMemory = TryNew<OCL_DeviceMemInfo>();
    if (!psMemory)
        return nullptr;
    psMemory->psDevice = &sDevice;
    psMemory->pszName = sRequest.pszName;
    psMemory->uSize = sRequest.uSize;
    psMemory->uFlags = sRequest.uFlags;
    psMemory->eHeapKind = sRequest.eHeapKind;
    psMemory->uAlignment = sRequest.uAlignment;
    psMemory->eMemoryType = sRequest.eMemoryType;
    // On failure the half-filled record is freed here, so the caller sees either usable memory or
    // null.
    return OCL_AllocDeviceMem(*psMemory) == ZOLSRV_OK ? std::move(psMemory) : nullptr;
}

OCL_ConstantSizes OCL_GetKernelConstantSizes(const OCL_Kernel& sKernel, std::span<const OCL_KernelArgValue> args,
                                             std::span<uint32_t> slotOffsets)
{
    const CorvexHwProgram& sHw = sKernel.psCompiled->sHw;
    OCL_ConstantSizes sSizes{sHw.sCompute.uLocalMemoryDwords,
                             DivCeil(sHw.sCompute.uSpilledLocalBytes, sizeof(uint32_t))};
    // Local arguments add to just one of the two totals, chosen by whether the compiled program
    // spills them.
    uint64_t& uArgumentDwords =
        sHw.uFlags.Any(CorvexHwFlag::SpillsLocalArgs) ? sSizes.uSpilledDwords : sSizes.uLocalDwords;

    for (size_t i = 0; i < std::min(args.size(), sKernel.argInfos.size()); ++i) {
        if (!sKernel.argInfos[i].IsLocal() || !sKernel.argInfos[i].bUsed)
            continue;
        if (i < slotOffsets.size())
            slotOffsets[i] = Low32(sSizes.uLocalDwords);
        // Capped far above every limit, so that a sum of absurd sizes cannot wrap to a small one.
        uArgumentDwords += std::min<uint64_t>(DivCeil(args[i].uSize, sizeof(uint32_t)), UINT32_MAX);
    }
    return sSizes;
}

// Room for every group that can be live on every core. With 4 cores, a single-work-group kernel
// and 10 spilled dwords, that is 4 * 61 * 10 * 8 = 19520 bytes. Without spilled dwords it is 0,
// which OCL_ProvideSpillBuffer takes as nothing to do.
uint64_t OCL_GetKernelSpillBufferSize(const OCL_Kernel& sKernel, std::span<const OCL_KernelArgValue> args)
{
    const uint64_t uGroups = sKernel.psCompiled->bSingleWorkGroup ? kSpillGroupsSingle : kSpillGroupsShared;
    return OCL_Global().uCoreCount * uGroups * OCL_GetKernelConstantSizes(sKernel, args).uSpilledDwords *
           kSpillBytesPerDword;
}

bool OCL_PrepareArgumentMemory(const OCL_NDRangePayload& sLaunch)
{
    for (size_t i = 0; i < sLaunch.asArgs.size(); ++i) {
        OCL_MemObject* psObject = GPUSideOf(sLaunch.asArgs[i]);
        if (!psObject)
            continue;
        if (!OCL_PrepareMemObjectForGPU(*psObject))
            return false;
        // Whether a write is possible is judged by the object bound to the argument, but the mark
        // goes on the one the GPU touches, which may be its shadow.
        if (MayWrite(sLaunch.psKernel->argInfos[i], *sLaunch.asArgs[i].psMemObject))
            OCL_MarkMemObjectGPUWritten(*psObject);
    }
    return true;
}

// uArg must be a valid argument index, as neither lookup checks it.
bool OCL_LaunchMayWrite(const OCL_NDRangePayload& sLaunch, size_t uArg)
{
    const OCL_MemObject* psObject = sLaunch.asArgs[uArg].psMemObject;
    return psObject && MayWrite(sLaunch.psKernel->argInfos[uArg], *psObject);
}

// Lists the bound objects themselves, not their shadows. An object bound to two writable arguments
// is entered twice.
void OCL_AnnounceLaunchWrites(const OCL_NDRangePayload& sLaunch, std::vector<OCL_PendingWrite>& asWrites)
{
    for (size_t i = 0; i < sLaunch.asArgs.size(); ++i) {
        OCL_MemObject* psObject = sLaunch.asArgs[i].bNull ? nullptr : sLaunch.asArgs[i].psMemObject;
        if (psObject && MayWrite(sLaunch.psKernel->argInfos[i], *psObject))
            asWrites.emplace_back(*psObject);
    }
}

bool OCL_CopyStructureArguments(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice)
{
    for (size_t i = 0; i < sLaunch.asArgs.size(); ++i) {
        if (!sLaunch.psKernel->argInfos[i].IsStructure())
            continue;
        // Sized to all arguments, so that a copy has the index of its argument and the others stay
        // null. For later structures the size is unchanged and the earlier copies survive.
        sLaunch.apsStructureArgs.resize(sLaunch.asArgs.size());
        const std::vector<uint8_t>& bytes = sLaunch.asArgs[i].bytes;
        if (bytes.empty())
            continue;

        OCL_LaunchMemory& psCopy = sLaunch.apsStructureArgs[i];
        psCopy = OCL_AllocLaunchMemory(sDevice, {.pszName = "Kernel argument meminfo",
                                                 .uSize = bytes.size(),
                                                 .uFlags = CL_MEM_READ_ONLY | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV,
                                                 .uAlignment = kBufferAlignment});
        if (!psCopy) {
            NJ_ERROR("Unable to allocate space for kernel arguments");
            return false;
        }
        const CPUMapping mapping(*psCopy->psAllocation);
        if (!mapping) {
            NJ_ERROR("Unable to map space for kernel arguments");
            return false;
        }
        std::ranges::copy(bytes, mapping.Get());
    }
    return true;
}

// The kernel's own buffer was sized before any local argument was set.
bool OCL_ProvideSpillBuffer(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice)
{
    const uint64_t uSize = OCL_GetKernelSpillBufferSize(*sLaunch.psKernel, sLaunch.asArgs);
    if (uSize == 0)
        return true;

    const OCL_DeviceMemInfo* psBuffer = sLaunch.psKernel->psSpill.get();
    // Local argument sizes can differ between launches. If the kernel's buffer holds 19520 bytes
    // for 10 dwords as above, and this launch spills 14, it needs 27328 and gets a buffer of its
    // own.
    if (!psBuffer || psBuffer->uSize < uSize) {
        sLaunch.psOwnSpill =
            OCL_AllocLaunchMemory(sDevice, {"OpenCL Spilled Local Memory", uSize, CL_MEM_HOST_NO_ACCESS});
        psBuffer = sLaunch.psOwnSpill.get();
    }
    if (!psBuffer) {
        NJ_ERROR("Could not allocate spilled local memory buffer for command");
        return false;
    }
    sLaunch.uSpillAddress = psBuffer->DevAddr();
    return true;
}

bool OCL_ProvideScratchBuffer(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice)
{
    const OCL_Kernel& sKernel = *sLaunch.psKernel;
    // Widened before multiplying, so that the product cannot wrap at 32 bits.
    const uint64_t uSize = uint64_t{sKernel.psCompiled->sHw.sCompute.uScratchBytes} * OCL_Global().uCoreCount;
    if (uSize == 0)
        return true;

    const OCL_DeviceMemInfo* psBuffer = sKernel.psScratch.get();
    // The size depends only on the compiled kernel and the core count, not on the arguments, so
    // the kernel's buffer needs no size check here, unlike the spill buffer.
    if (!psBuffer) {
        OCL_LaunchMemoryRequest sRequest{"OpenCL Scratch Buffer", uSize, CL_MEM_HOST_NO_ACCESS};
        if (OCL_IsVramShort(uSize, OCL_MemoryType::Visible, sDevice))
            sRequest.eMemoryType = OCL_MemoryType::GpuOnly;
        // Asked again because the type may have changed above. If that memory is short too, no
        // allocation is tried and the null pointer leads to the error below.
        if (!OCL_IsVramShort(uSize, sRequest.eMemoryType, sDevice))
            sLaunch.psOwnScratch = OCL_AllocLaunchMemory(sDevice, sRequest);
        psBuffer = sLaunch.psOwnScratch.get();
    }
    if (!psBuffer) {
        NJ_ERROR("Could not allocate scratch buffer for command");
        return false;
    }
    sLaunch.uScratchAddress = psBuffer->DevAddr();
    return true;
}

bool OCL_ProvidePrintfBuffers(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice)
{
    const OCL_Kernel& sKernel = *sLaunch.psKernel;
    const auto prints = [](const OCL_Ref<OCL_Kernel>& kernel) {
        return kernel && kernel->psCompiled->uPrintfFormatCount != 0;
    };
    if (!prints(sLaunch.psKernel) && std::ranges::none_of(sKernel.children, prints))
        return true;
    // Once the kernel or one of its children prints, each of them gets a buffer, whether it prints
    // itself or not. The kernel's comes first and the children follow in order, with null children
    // skipped. A silent kernel with two children, one of which prints, gets three.
    return AddPrintfBuffer(sLaunch, sKernel, sDevice) &&
           std::ranges::all_of(sKernel.children, [&](const OCL_Ref<OCL_Kernel>& child) {
               return !child || AddPrintfBuffer(sLaunch, *child, sDevice);
           });
}

bool OCL_WriteSamplerStates(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice)
{
    const uint32_t uCount = sLaunch.psKernel->psCompiled->uSamplerCount;
    if (uCount == 0)
        return true;

    sLaunch.psSamplerStates =
        OCL_AllocLaunchMemory(sDevice, {"Sampler State Buffer", uCount * sizeof(SamplerState), CL_MEM_READ_ONLY,
                                        OCL_HeapKind::TextureState, sizeof(SamplerState)});
    if (!sLaunch.psSamplerStates) {
        NJ_ERROR("Unable to allocate device memory for spilled constant arrays");
        return false;
    }
    // A bad sampler is found only here, after the allocation. The table then stays in the payload
    // and is freed with it.
    if (!FillSamplerStates(sLaunch)) {
        NJ_ERROR("%s: Failed to finalise kernel object.", "OCL_SubmitComputeTask");
        return false;
    }
    // The states were written through a CPU mapping, so they must be cleaned out of the CPU cache
    // before the GPU reads them. This only adds the operation to the batch, which has to run
    // before the launch does.
    OCL_AddDeviceMemCacheOp(*sLaunch.psSamplerStates, 0, sLaunch.psSamplerStates->uSize, CacheOp::Clean);
    return true;
}

// External memory keeps no dirty flags, so what the kernel wrote to it is made visible here.
void OCL_CompleteNDRangeCommand(OCL_Command& sCommand)
{
    const auto& sLaunch = sCommand.Payload<OCL_NDRangePayload>();
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    for (const OCL_PrintfBuffer& sBuffer : sLaunch.asPrintfBuffers) {
        // The result is dropped on purpose: running out of memory while printing must not keep the
        // remaining buffers or the memory objects below from being handled.
        static_cast<void>(TryAllocating([&] {
            OCL_CompletePrintf(*sBuffer.psKernel, sBuffer.psMemory.get(), sBuffer.psMemory->sMapping.Get(), sQueue);
        }));
    }

    for (const OCL_Ref<OCL_MemObject>& mem : sCommand.asUsedMemObjects) {
        if (!OCL_HasExternalMemory(*mem))
            continue;
        // Held until the end of this pass, so that the cache operation and the dirty flag change
        // together for anyone else who locks the object.
        const ScopedLock lock = OCL_LockMemObject(*mem);
        // Starts at the object's offset within its root, so a sub-buffer invalidates only its own
        // range.
        OCL_AddDeviceMemCacheOp(OCL_GetMemObjectDeviceMem(*mem), OCL_GetMemObjectRootOffset(*mem), mem->uSize,
                                CacheOp::Invalidate);
        // Run at once instead of being left in the batch, so that stale cache lines are gone
        // before the lock is released.
        OCL_RunCacheOpBatch(*mem->psContext->psDevice);
        mem->bCPUDirty = true;
    }
}
