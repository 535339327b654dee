/*
 * Turns each constant that a compiled kernel asks for into a 32-bit register value and a display
 * name. OCL_SetupKernelConstants hands the entry to Evaluate, which picks an evaluator by the
 * entry's kind; the evaluators read the kernel, the launch payload or the device enqueue memory.
 * The result is a value, a name without a value, or empty, which makes the setup return false. An
 * address needs two registers, so its entry also says which half it wants. Child kernels get
 * placeholders for what depends on the parent's enqueue.
 */
#include "opencl/commands/kernel_constants.h"

#include "common/services/arithmetic.h"
#include "opencl/commands/ndrange.h"
#include "opencl/programs/printf.h"
#include "platform/corvex/render_target.h"

#include <algorithm>

namespace {

// Dividing an address by this unit gives the number that goes into a register, so an address of
// 0x12340 becomes 0x1234.
constexpr uint32_t kStateWordsSize = 16; // image and sampler states are addressed in these units
constexpr uint32_t kMaxChildKernels = 8;
constexpr uint32_t kChildPDSDataOffset = 1;

// The display name is the two parts joined. Without a value the register keeps what it holds.
struct Constant {
    const char* pszName;
    // An empty value is still a success: the name is recorded and the register is left alone. It
    // differs from an empty Evaluation, which is a failure.
    std::optional<uint32_t> uValue;
    const char* pszNameEnd = "";
};

// Empty, after a message, when the entry cannot be evaluated.
using Evaluation = std::optional<Constant>;

struct HalfNames {
    const char* pszHigh;
    const char* pszLow;
};
constexpr HalfNames kHighLow{" (High)", " (Low)"};
constexpr HalfNames kHiLo{" Hi", " Lo"};

// One comparison is enough as long as High is numbered below Low.
bool IsHalf(uint32_t uComponent)
{
    return uComponent <= ToUnderlying(OCL_AddressHalf::Low);
}

// The caller must have checked the half, since everything other than High counts as the low one.
// For the value 0x123456789, High gives 0x1 and Low gives 0x23456789.
Constant Half(const char* pszName, uint64_t uValue, uint32_t uHalf, HalfNames sNames = kHighLow)
{
    const bool bHigh = uHalf == ToUnderlying(OCL_AddressHalf::High);
    return {pszName, bHigh ? High32(uValue) : Low32(uValue), bHigh ? sNames.pszHigh : sNames.pszLow};
}

// For entries whose half comes straight from the compiled kernel and may be out of range. The text
// in pszWhat is used for the message, and pszName for the display.
Evaluation CheckedHalf(const char* pszName, uint64_t uValue, uint32_t uHalf, const char* pszWhat,
                       HalfNames sNames = kHighLow)
{
    if (IsHalf(uHalf))
        return Half(pszName, uValue, uHalf, sNames);
    NJ_ERROR("Invalid component %d for %s", static_cast<int>(uHalf), pszWhat);
    return std::nullopt;
}

// Logs and returns the empty result in one step, so that callers can return it directly.
Evaluation Unhandled(const char* pszWhat, uint32_t uValue)
{
    NJ_ERROR("%s: %d", pszWhat, static_cast<int>(uValue));
    return std::nullopt;
}

// Missing memory becomes address 0, which lets callers pass optional buffers without testing them.
DeviceAddress AddressOf(const OCL_DeviceMemInfo* psMemory)
{
    return psMemory ? psMemory->DevAddr() : 0;
}

// Elements of eight bytes are read as words, the low one first.
Evaluation DirectArgument(const OCL_KernelArgInfo& sInfo, const OCL_KernelArgValue& sValue, uint32_t uComponent)
{
    // This lets through sizes of 1, 2, 4 and 8. A size of 0 has no bit set and is refused too.
    if (!std::has_single_bit(sInfo.uElementSize) || sInfo.uElementSize > sizeof(uint64_t))
        return Unhandled("Unhandled data size", sInfo.uElementSize);

    // The component counts pieces of this size. With elements of 8 bytes, component 1 reads bytes
    // 4 to 7; with elements of 2 bytes, component 3 reads bytes 6 and 7.
    const size_t uSize = std::min<size_t>(sInfo.uElementSize, sizeof(uint32_t));
    // Starting from zero extends small elements without a sign, and gives 0 for a component that
    // lies beyond the bytes of the argument, such as the last one of a padded vector.
    uint32_t uValue = 0;
    if (RangeFits(uComponent * uSize, uSize, sValue.bytes.size()))
        std::memcpy(&uValue, &sValue.bytes[uComponent * uSize], uSize);
    return Constant{"Direct Argument", uValue};
}

Evaluation PointerArgument(const OCL_KernelArgValue& sValue, uint32_t uHalf)
{
    // The sources are tried from weakest to strongest: an SVM allocation replaces the raw pointer,
    // and a memory object replaces both.
    auto uAddress = reinterpret_cast<DeviceAddress>(sValue.pvRawPointer);
    if (sValue.psSVMAllocation)
        uAddress = sValue.psSVMAllocation->sDeviceMem.DevAddr() + sValue.uSVMOffset;
    // An object without an allocation is an error here, unlike a null argument, which the caller
    // has already answered with 0.
    if (sValue.psMemObject) {
        if (!OCL_GetMemObjectAllocation(*sValue.psMemObject)) {
            NJ_ERROR("Unable to obtain virtual address");
            return std::nullopt;
        }
        uAddress = OCL_GetMemObjectDevAddr(*sValue.psMemObject);
    }
    return Half("Memory Buffer", uAddress, uHalf);
}

Evaluation Argument(const OCL_ConstantLoad& sLoad, const OCL_Kernel& sKernel, const OCL_NDRangePayload& sLaunch)
{
    // A child's arguments come from the kernel that enqueues it.
    if (sKernel.IsChild())
        return Constant{"Null Argument", 0};
    // The payload is empty at kernel creation, so an argument entry of a kernel that is not a
    // child fails here in that case.
    if (sLoad.uIndex >= sLaunch.asArgs.size())
        return Unhandled("Unhandled constant type", ToUnderlying(sLoad.eKind));

    const OCL_KernelArgInfo& sInfo = sKernel.argInfos[sLoad.uIndex];
    const OCL_KernelArgValue& sValue = sLaunch.asArgs[sLoad.uIndex];
    // A local argument has no address to pass; the kernel gets its size instead. This comes before
    // the null test, so the size is reported whatever bNull says.
    if (sInfo.IsLocal())
        return Constant{"Local Memory Size (Bytes)", Low32(sValue.uSize)};
    if (sValue.bNull)
        return Constant{"Null Argument", 0};
    // Only an argument passed by value is read directly. One with a memory object goes on to the
    // address code, even if its type is not a pointer.
    if (!sInfo.bIsPointer && !sValue.psMemObject) {
        return sInfo.eKind == OCL_KernelArgKind::Plain
                   ? DirectArgument(sInfo, sValue, sLoad.uComponent)
                   : Unhandled("Unhandled argument type", ToUnderlying(sInfo.eKind));
    }
    // Everything below passes an address, so the component now means a half and not a piece of the
    // value.
    if (!IsHalf(sLoad.uComponent))
        return Unhandled("Unknown component value", sLoad.uComponent);
    // A structure is read from the launch's own copy in memory, so the register gets the address
    // of that copy.
    if (sInfo.IsStructure())
        return Half("ByVal Arg", AddressOf(sLaunch.apsStructureArgs[sLoad.uIndex].get()), sLoad.uComponent);
    return PointerArgument(sValue, sLoad.uComponent);
}

// A result of -1 means that the pixel format has no pack format for this variant, and the empty
// result then fails the setup.
Evaluation PackFormat(const char* pszType, const OCL_ImageData& sImage, uint32_t uVariant)
{
    const int32_t iFormat = ZOLCorvexPixToPackFormat(sImage.ePixelFormat, uVariant);
    return iFormat == -1 ? Evaluation() : Constant{pszType, static_cast<uint32_t>(iFormat), " Image Format"};
}

Evaluation ImageProperty(const OCL_ConstantLoad& sLoad, const OCL_Kernel& sKernel, const OCL_NDRangePayload& sLaunch)
{
    // By OCL_KernelArgKind.
    static constexpr const char* kTypeNames[] = {"image1d_t", "image1d_buffer_t", "image1d_array_t",
                                                 "image2d_t", "image2d_array_t",  "image3d_t"};
    // Both lists are indexed below, so the index must fit the shorter one.
    if (sLoad.uIndex >= std::min(sLaunch.asArgs.size(), sKernel.argInfos.size()))
        return Unhandled("Unhandled constant type", ToUnderlying(sLoad.eKind));

    const OCL_KernelArgKind eKind = sKernel.argInfos[sLoad.uIndex].eKind;
    // This test and the one for Image3D below keep the kind inside kTypeNames. A new image kind
    // needs a name there, at the position of its enumerator.
    if (eKind >= OCL_KernelArgKind::Plain) {
        Unhandled("Unhandled type", ToUnderlying(eKind));
        NJ_ERROR("Failed to get image type string");
        return std::nullopt;
    }
    const OCL_MemObject* psObject = sLaunch.asArgs[sLoad.uIndex].psMemObject;
    if (eKind > OCL_KernelArgKind::Image3D || !psObject || !psObject->psImage)
        return Unhandled("Unhandled argument type", ToUnderlying(eKind));

    const char* pszType = kTypeNames[ToUnderlying(eKind)];
    const OCL_ImageData& sImage = *psObject->psImage;
    // When there is a shadow image, the kernel samples through its state. The remaining properties
    // still describe the image that the application passed.
    const OCL_ImageData& sSampled = sImage.psShadow ? *sImage.psShadow->psImage : sImage;
    switch (static_cast<OCL_ImageProperty>(sLoad.uComponent)) {
    case OCL_ImageProperty::StateAddress:
        // The division comes before the cut to 32 bits, so addresses of up to 36 bits survive it.
        return Constant{pszType, Low32(sSampled.sTextureState.DevAddr() / kStateWordsSize), " Image State Address"};
    case OCL_ImageProperty::DataType: return Constant{pszType, sImage.sFormat.image_channel_data_type, " Data Type"};
    case OCL_ImageProperty::ChannelOrder: return Constant{pszType, sImage.sFormat.image_channel_order, " Image Order"};
    case OCL_ImageProperty::ArraySize: return Constant{pszType, Low32(sImage.uArraySize), " Array Size"};
    case OCL_ImageProperty::MipLevels: return Constant{pszType, sImage.uMipLevels, " MipMap Levels"};
    case OCL_ImageProperty::PackFormat0: return PackFormat(pszType, sImage, 0);
    case OCL_ImageProperty::PackFormat4: return PackFormat(pszType, sImage, 4);
    case OCL_ImageProperty::PackFormat5: return PackFormat(pszType, sImage, 5);
    }
    NJ_ERROR("Image Property (%d) is not handled", static_cast<int>(sLoad.uComponent));
    return std::nullopt;
}

// A run of work-item constants: one value, the two halves of an address, or one value for each axis.
struct WorkItemSource {
    const OCL_Kernel& sKernel;
    const OCL_NDRangePayload& sLaunch;
    const OCL_WorkSizes& sSizes;
    uint32_t uAxis;

    // The number of work-items in a full group: a local size of 8, 4 and 2 gives 64.
    uint64_t GroupItems() const { return sSizes.auLocal[0] * sSizes.auLocal[1] * sSizes.auLocal[2]; }
};

// The number is also the count of consecutive indices that the run covers, and WorkItem compares
// against it.
enum class Run : uint32_t { Single = 1, Halves = 2, Axes = 3 };

// Covers the indices from eFirst on, as many as eRun says. For halves, pfnValue returns the whole
// address and WorkItem splits it; for axes, it is called with the axis that is wanted.
struct WorkItemConstant {
    OCL_WorkItemConstant eFirst;
    Run eRun;
    const char* pszName;
    uint64_t (*pfnValue)(const WorkItemSource& s);
};

uint64_t CountSlots(const WorkItemSource& s)
{
    const uint32_t uWidth = s.sKernel.psCompiled->sHw.sCompute.uSlotWidth;
    // Without dimensions there is no range to divide, and one slot is reported. A slot width of 0
    // means the hardware's usual number of items. With a width of 32, a group of 100 items needs 4
    // slots.
    return s.sSizes.uDimensions == 0 ? 1 : DivCeil(s.GroupItems(), uWidth ? uWidth : hw::CDM::kSlotItems);
}

uint64_t PrintfAddress(const WorkItemSource& s)
{
    // The launch can carry several printf buffers, so the one that belongs to this kernel is
    // looked up. A kernel without one gets address 0.
    const auto it = std::ranges::find(s.sLaunch.asPrintfBuffers, &s.sKernel, &OCL_PrintfBuffer::psKernel);
    return it != s.sLaunch.asPrintfBuffers.end() ? it->psMemory->DevAddr() : 0;
}

uint64_t TextureStateHeapBase(const WorkItemSource& s)
{
    DeviceAddress uBase = 0;
    ZOLSRVDevmemGetHeapBaseDevVAddr(s.sKernel.psProgram->psDevice->sHeaps.hTextureState, &uBase);
    // The kernel gets just the upper word of the base, as a single constant and not as a pair of
    // halves.
    return High32(uBase);
}

// The buffer is a template argument, so that each use is a plain function that fits into the
// table. The address is 0 while there is no device enqueue memory.
template <OCL_DeviceMemInfo OCL_DeviceEnqueueMemory::*Buffer>
uint64_t DeviceEnqueueAddress(const WorkItemSource&)
{
    const OCL_DeviceEnqueueMemory* psMemory = OCL_GetDeviceEnqueueMemory();
    return psMemory ? (psMemory->*Buffer).DevAddr() : 0;
}

// A lambda without captures converts to the function pointer that the table holds. Some
// expressions are constants and do not use the source.
#define NJ_VALUE(expression) []([[maybe_unused]] const WorkItemSource& s) -> uint64_t { return (expression); }
using enum OCL_WorkItemConstant;
// WorkItem takes the first row that contains the index, so runs must not overlap. Every row of
// halves starts at the High enumerator, and the Low one must follow it directly; the axes must
// likewise be numbered X, Y, Z. The group count includes a last partial group: a global size of
// 100 with a local size of 32 gives 4. Barrier Enable is a mask, with all bits set when the group
// does not fit into one slot.
constexpr WorkItemConstant kWorkItemConstants[] = {
    {Dimensions, Run::Single, "Kernel Dimensions", NJ_VALUE(s.sSizes.uDimensions)},
    {GlobalSizeX, Run::Axes, "Global Size", NJ_VALUE(s.sSizes.auGlobal[s.uAxis])},
    {LocalSizeX, Run::Axes, "Local Size", NJ_VALUE(s.sSizes.auLocal[s.uAxis])},
    {NonUniformLocalSizeX, Run::Axes, "Non-Uniform Local Size", NJ_VALUE(s.sSizes.auLastGroup[s.uAxis])},
    {GroupCountX, Run::Axes, "Num Work-Groups",
     NJ_VALUE(DivCeil(s.sSizes.auGlobal[s.uAxis], s.sSizes.auLocal[s.uAxis]))},
    {GlobalOffsetX, Run::Axes, "Global Offset", NJ_VALUE(s.sSizes.auOffset[s.uAxis])},
    {SlotsPerWorkGroup, Run::Single, "Slots per Work-Group", CountSlots},
    {BarrierEnable, Run::Single, "Barrier Enable", NJ_VALUE(s.GroupItems() > hw::CDM::kSlotItems ? UINT32_MAX : 0)},
    {PrintfAddressHigh, Run::Halves, "Printf Address", PrintfAddress},
    {PrintfSize, Run::Single, "Printf Size", NJ_VALUE(kPrintfBufferSize)},
    {AllocatedCoefficients, Run::Single, "Allocated Coefficients", NJ_VALUE(s.sLaunch.uLocalMemoryDwords / 4)},
    {LocalSpillSize, Run::Single, "Local Memory Spill Size", NJ_VALUE(s.sLaunch.uSpillDwords)},
    {TextureStateBase, Run::Single, "Texture State Base Address", TextureStateHeapBase},
    {MaxChildKernels, Run::Single, "Maximum Child Kernels", NJ_VALUE(kMaxChildKernels)},
    {DeviceQueueHigh, Run::Halves, "Device Queue", NJ_VALUE(AddressOf(s.sLaunch.psDeviceStream.get()))},
    {DeviceQueueWriteOffsetHigh, Run::Halves, "Device Queue Write Offset",
     NJ_VALUE(AddressOf(s.sLaunch.psDeviceStreamWriteOffset.get()))},
    {DevicePDSDataHigh, Run::Halves, "Device PDS Data CBUF", DeviceEnqueueAddress<&OCL_DeviceEnqueueMemory::sPDSData>},
    {DevicePDSDataWriteOffsetHigh, Run::Halves, "Device PDS Data CBUF Write Offset",
     DeviceEnqueueAddress<&OCL_DeviceEnqueueMemory::sPDSDataWriteOffset>},
    {ChildPDSDataOffset, Run::Single, "Child PDS Data Segment Offset", NJ_VALUE(kChildPDSDataOffset)},
    {DeviceSharedHigh, Run::Halves, "Device Shared CBUF", DeviceEnqueueAddress<&OCL_DeviceEnqueueMemory::sShareds>},
    {DeviceSharedWriteOffsetHigh, Run::Halves, "Device Shared CBUF Write Offset",
     DeviceEnqueueAddress<&OCL_DeviceEnqueueMemory::sSharedsWriteOffset>},
};
#undef NJ_VALUE

// The range of a child is known only to the kernel that enqueues it.
bool IsLeftToParent(OCL_WorkItemConstant eIndex)
{
    // The test relies on the order of the enumerators: everything numbered before MaxChildKernels
    // is left, except the printf entries and the spill size. Moving or adding an enumerator can
    // change which side it falls on.
    return eIndex < MaxChildKernels && !(eIndex >= PrintfAddressHigh && eIndex <= PrintfSize) &&
           eIndex != LocalSpillSize;
}

Evaluation WorkItem(uint32_t uIndex, const OCL_Kernel& sKernel, const OCL_NDRangePayload& sLaunch)
{
    static constexpr const char* kAxisNames[] = {" X", " Y", " Z"};
    // The entry has an empty name and no value, so the register is kept for the parent to fill.
    if (sKernel.IsChild() && IsLeftToParent(static_cast<OCL_WorkItemConstant>(uIndex)))
        return Constant{"", std::nullopt};

    for (const WorkItemConstant& sRun : kWorkItemConstants) {
        // The subtraction is unsigned, so an index before the run wraps round to a huge number and
        // one comparison checks both ends. Index 5 against a run of three from 7 gives 4294967294
        // and is skipped; index 9 gives 2, the Z axis.
        const uint32_t uPlace = uIndex - ToUnderlying(sRun.eFirst);
        if (uPlace >= ToUnderlying(sRun.eRun))
            continue;
        const uint64_t uValue = sRun.pfnValue({sKernel, sLaunch, sLaunch.sWorkSizes, uPlace});
        if (sRun.eRun == Run::Halves)
            return Half(sRun.pszName, uValue, uPlace, kHiLo);
        // Values that are not addresses are cut to their low 32 bits.
        return Constant{sRun.pszName, Low32(uValue), sRun.eRun == Run::Axes ? kAxisNames[uPlace] : ""};
    }
    return Unhandled("Unhandled ComputeConstant_Enqueue", uIndex);
}

Evaluation ChildConstant(const OCL_ConstantLoad& sLoad, const OCL_Kernel& sKernel)
{
    constexpr char kUnhandled[] = "Unhandled ComputeConstant_DeviceEnqueue";
    // A child may refer to its siblings, whose list is held by the parent. A kernel without a
    // parent uses its own list.
    const OCL_Kernel& sParent = sKernel.psParent ? *sKernel.psParent : sKernel;
    if (sLoad.uIndex >= sParent.children.size() || !sParent.children[sLoad.uIndex])
        return Unhandled(kUnhandled, sLoad.uComponent);

    const OCL_Kernel& sChild = *sParent.children[sLoad.uIndex];
    const ChildControlStream& sStream = sChild.sChildStream;
    // Memory that has not been made gives address 0 and not an error, while a wrong half is still
    // refused.
    const auto address = [&](const char* pszName, const OCL_LaunchMemory& psMemory) {
        return CheckedHalf(pszName, AddressOf(psMemory.get()), sLoad.uSubComponent, "device enqueue", kHiLo);
    };
    switch (static_cast<OCL_ChildConstant>(sLoad.uComponent)) {
    case OCL_ChildConstant::ControlStream: return address("Pre-Generated Child Control Stream", sStream.psStream);
    case OCL_ChildConstant::PDSData: return address("Pre-Generated Child PDS Data", sStream.psPDSMemory);
    case OCL_ChildConstant::Shareds: return address("Pre-Generated Child Shareds", sChild.psConstantBuffer);
    case OCL_ChildConstant::PDSDataSize: return Constant{"Device Kernel PDS Data Size", sStream.uPDSDataDwords};
    case OCL_ChildConstant::SharedSize: return Constant{"Size of child shared", Low32(sChild.constants.size())};
    case OCL_ChildConstant::ControlStreamSize: return Constant{"Child Control Stream Size", sStream.uStreamDwords};
    case OCL_ChildConstant::DMAAddressOffset:
        return Constant{"PDS Data DOUTD Address Offset", sStream.uDMAAddressOffset};
    }
    return Unhandled(kUnhandled, sLoad.uComponent);
}

Evaluation Evaluate(const OCL_ConstantLoad& sLoad, const OCL_Kernel& sKernel, const OCL_NDRangePayload& sLaunch)
{
    const auto& apsSpilled = sKernel.spilledConstantBuffers;
    switch (sLoad.eKind) {
    case OCL_ConstantKind::Ignored: return Constant{"Ignored Constant", std::nullopt};
    case OCL_ConstantKind::Argument: return Argument(sLoad, sKernel, sLaunch);
    case OCL_ConstantKind::CompileTimeStatic: return Constant{"Compile Time Static", sLoad.uIndex};
    case OCL_ConstantKind::ImageProperty: return ImageProperty(sLoad, sKernel, sLaunch);
    case OCL_ConstantKind::SamplerState:
        // The index counts whole sampler states from the start of the launch's block: with the
        // block at 0x1000, index 3 gives 0x103.
        return Constant{"Sampler State",
                        Low32(sLoad.uIndex + AddressOf(sLaunch.psSamplerStates.get()) / kStateWordsSize)};
    case OCL_ConstantKind::SpilledConstantBuffer:
        // Leaving the switch leads to the common message at the end, which an unknown kind reaches
        // too.
        if (sLoad.uIndex >= apsSpilled.size())
            break;
        return CheckedHalf("Spilled Constant Buffer Address", apsSpilled[sLoad.uIndex]->DevAddr(), sLoad.uComponent,
                           "spilled constant buffer");
    case OCL_ConstantKind::TempSpillAddress:
        return CheckedHalf("Temp Spill Address", sLaunch.uScratchAddress, sLoad.uComponent, "temp spill buffer");
    case OCL_ConstantKind::LocalSpillAddress:
        return CheckedHalf("Local Mem Spill Address", sLaunch.uSpillAddress, sLoad.uComponent, "local spill buffer");
    case OCL_ConstantKind::ConstantSpillAddress:
        return CheckedHalf("Constant Spill", AddressOf(sKernel.psInMemoryConstants.get()), sLoad.uComponent,
                           "constant spill buffer", {" Buffer Address (High)", " Address (Low)"});
    case OCL_ConstantKind::WorkItem: return WorkItem(sLoad.uIndex, sKernel, sLaunch);
    case OCL_ConstantKind::DeviceEnqueue: return ChildConstant(sLoad, sKernel);
    // For this kind the half is in uIndex, where the other addresses have it in uComponent.
    case OCL_ConstantKind::GlobalBuffer:
        return CheckedHalf("Global Buffer Address", AddressOf(sKernel.sBuild.psGlobalBuffer.get()), sLoad.uIndex,
                           "global buffer");
    }
    return Unhandled("Unhandled constant type", ToUnderlying(sLoad.eKind));
}

} // namespace

bool OCL_SetupKernelConstants(const OCL_ConstantLoad& sLoad, const OCL_ConstantContext& sContext, uint32_t uPosition,
                              std::span<uint32_t> area)
{
    OCL_Kernel& sKernel = *sContext.psKernel;
    // At kernel creation there is no launch, and an empty payload stands in for it. It is gone
    // after this statement, which is harmless because the result holds a number and pointers to
    // string literals.
    const Evaluation sConstant =
        sContext.psLaunch ? Evaluate(sLoad, sKernel, *sContext.psLaunch) : Evaluate(sLoad, sKernel, {});
    if (!sConstant)
        return false;

    // A position outside the area drops the value without an error, so the call can be made with
    // an empty area to record just the names.
    if (sConstant->uValue && uPosition < area.size())
        area[uPosition] = *sConstant->uValue;
    // The name list is not grown here: positions past its end get no name. Building the string may
    // run out of memory, and then the setup fails although the value is already stored.
    if (uPosition < sKernel.constantNames.size() && !TryAllocating([&] {
            sKernel.constantNames[uPosition].assign(sConstant->pszName).append(sConstant->pszNameEnd);
        })) {
        NJ_ERROR("Failed to allocated constant name space");
        return false;
    }
    return true;
}
