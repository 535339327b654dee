// A kernel's arguments and attributes, read from its metadata.
#include "sim/cvxwriter/tool/steps.h"

#include <CL/cl.h>

#include <bit>

namespace sim::cvx {
namespace {

constexpr std::pair<std::string_view, OCL_KernelArgKind> kOpaqueTypes[] = {
    {"image1d_t", OCL_KernelArgKind::Image1D},
    {"image1d_buffer_t", OCL_KernelArgKind::Image1DBuffer},
    {"image1d_array_t", OCL_KernelArgKind::Image1DArray},
    {"image2d_t", OCL_KernelArgKind::Image2D},
    {"image2d_depth_t", OCL_KernelArgKind::Image2D},
    {"image2d_array_t", OCL_KernelArgKind::Image2DArray},
    {"image2d_array_depth_t", OCL_KernelArgKind::Image2DArray},
    {"image3d_t", OCL_KernelArgKind::Image3D},
    {"sampler_t", OCL_KernelArgKind::Sampler},
    {"queue_t", OCL_KernelArgKind::DeviceQueue},
};

constexpr std::pair<std::string_view, uint32_t> kAccessQualifiers[] = {
    {"read_only", CL_KERNEL_ARG_ACCESS_READ_ONLY},
    {"write_only", CL_KERNEL_ARG_ACCESS_WRITE_ONLY},
    {"read_write", CL_KERNEL_ARG_ACCESS_READ_WRITE},
};

constexpr std::pair<std::string_view, uint64_t> kTypeQualifiers[] = {
    {"const", CL_KERNEL_ARG_TYPE_CONST},
    {"restrict", CL_KERNEL_ARG_TYPE_RESTRICT},
    {"volatile", CL_KERNEL_ARG_TYPE_VOLATILE},
    {"pipe", CL_KERNEL_ARG_TYPE_PIPE},
};

template <typename Value, size_t N>
Value LookUp(const std::pair<std::string_view, Value> (&table)[N], std::string_view name, Value otherwise)
{
    for (const auto& [key, value] : table) {
        if (key == name)
            return value;
    }
    return otherwise;
}

// Null when the kernel has no such node, or a shorter one.
LLVMValueRef Metadata(LLVMValueRef hKernel, std::string_view name, unsigned uIndex)
{
    size_t uCount = 0;
    LLVMValueMetadataEntry* psEntries = LLVMGlobalCopyAllMetadata(hKernel, &uCount);
    for (unsigned i = 0; i < uCount; ++i) {
        if (LLVMValueMetadataEntriesGetKind(psEntries, i) != LLVMGetMDKindID(name.data(), name.size()))
            continue;
        LLVMValueRef hNode =
            LLVMMetadataAsValue(LLVMGetGlobalContext(), LLVMValueMetadataEntriesGetMetadata(psEntries, i));
        std::vector<LLVMValueRef> operands(LLVMGetMDNodeNumOperands(hNode));
        LLVMGetMDNodeOperands(hNode, operands.data());
        return uIndex < operands.size() ? operands[uIndex] : nullptr;
    }
    return nullptr;
}

std::string Text(LLVMValueRef hKernel, std::string_view name, unsigned uIndex)
{
    unsigned uLength = 0;
    LLVMValueRef hText = Metadata(hKernel, name, uIndex);
    const char* pszText = hText ? LLVMGetMDString(hText, &uLength) : nullptr;
    return pszText ? std::string(pszText, uLength) : std::string();
}

uint32_t Number(LLVMValueRef hKernel, std::string_view name, unsigned uIndex)
{
    LLVMValueRef hNumber = Metadata(hKernel, name, uIndex);
    return hNumber ? static_cast<uint32_t>(LLVMConstIntGetZExtValue(hNumber)) : 0;
}

std::string VecTypeHint(LLVMValueRef hKernel)
{
    LLVMValueRef hSample = Metadata(hKernel, "vec_type_hint", 0);
    if (!hSample)
        return {};
    LLVMTypeRef hType = LLVMTypeOf(hSample);
    LLVMTypeRef hElement = IsVector(hType) ? LLVMGetElementType(hType) : hType;
    const int iSizeLog2 = std::countr_zero(SizeOf(LLVMGetGlobalParent(hKernel), hElement));

    constexpr const char* kIntegers[] = {"char", "short", "int", "long"};
    constexpr const char* kFloats[] = {"", "half", "float", "double"};
    std::string name = kFloats[iSizeLog2];
    if (LLVMGetTypeKind(hElement) == LLVMIntegerTypeKind)
        name = std::string(Number(hKernel, "vec_type_hint", 1) ? "" : "u") + kIntegers[iSizeLog2];
    return IsVector(hType) ? name + std::to_string(LLVMGetVectorSize(hType)) : name;
}

void MeasureArgument(LLVMValueRef hKernel, unsigned uIndex, OCL_KernelArgInfo& sInfo)
{
    LLVMTypeRef hType = LLVMTypeOf(LLVMGetParam(hKernel, uIndex));
    const bool bStructure = LLVMGetEnumAttributeAtIndex(hKernel, uIndex + 1, AttributeKind("byval")) != nullptr;
    const bool bPlain = sInfo.eKind == OCL_KernelArgKind::Plain;
    sInfo.bIsPointer = bPlain && IsPointer(hType);
    sInfo.bByValue = bStructure;
    sInfo.uElementCount = IsVector(hType) ? std::bit_ceil(LLVMGetVectorSize(hType)) : 1;
    sInfo.uElementSize =
        SizeOf(LLVMGetGlobalParent(hKernel), bStructure || IsVector(hType) ? LLVMGetElementType(hType) : hType);
}

ArgDescription DescribeArgument(LLVMValueRef hKernel, unsigned uIndex)
{
    ArgDescription sArg;
    sArg.name = Text(hKernel, "kernel_arg_name", uIndex);
    sArg.typeName = Text(hKernel, "kernel_arg_type", uIndex);

    OCL_KernelArgInfo& sInfo = sArg.sInfo;
    sInfo.eKind = LookUp(kOpaqueTypes, Text(hKernel, "kernel_arg_base_type", uIndex), OCL_KernelArgKind::Plain);
    sInfo.eAddressSpace = static_cast<OCL_AddressSpace>(Number(hKernel, "kernel_arg_addr_space", uIndex));
    sInfo.uAccessQualifier =
        LookUp(kAccessQualifiers, Text(hKernel, "kernel_arg_access_qual", uIndex), uint32_t{CL_KERNEL_ARG_ACCESS_NONE});
    const std::string qualifiers = Text(hKernel, "kernel_arg_type_qual", uIndex);
    for (const auto& [name, uBit] : kTypeQualifiers) {
        if (qualifiers.find(name) != std::string::npos)
            sInfo.uTypeQualifier |= uBit;
    }
    sInfo.bUsed = LLVMGetFirstUse(LLVMGetParam(hKernel, uIndex)) != nullptr;
    MeasureArgument(hKernel, uIndex, sInfo);

    if (sInfo.eKind == OCL_KernelArgKind::DeviceQueue)
        Fail("argument '" + sArg.name + "': device queues are not supported");
    return sArg;
}

} // namespace

bool IsKernel(LLVMValueRef hFunction)
{
    return !LLVMIsDeclaration(hFunction) && LLVMGetFunctionCallConv(hFunction) == LLVMSPIRKERNELCallConv;
}

KernelSignature DescribeKernel(LLVMValueRef hKernel)
{
    KernelSignature sSignature;
    sSignature.name = NameOf(hKernel);
    for (unsigned i = 0; i < LLVMCountParams(hKernel); ++i)
        sSignature.args.push_back(DescribeArgument(hKernel, i));
    for (unsigned i = 0; i < 3; ++i) {
        sSignature.auRequiredGroupSize[i] = Number(hKernel, "reqd_work_group_size", i);
        sSignature.auGroupSizeHint[i] = Number(hKernel, "work_group_size_hint", i);
    }
    sSignature.vecTypeHint = VecTypeHint(hKernel);
    sSignature.text = LLVMPrintValueToString(hKernel);
    return sSignature;
}

} // namespace sim::cvx
