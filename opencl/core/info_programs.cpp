// The answers about samplers, programs and kernels.
#include "opencl/core/context.h"
#include "opencl/core/info_reply.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/sampler.h"

#include <algorithm>

namespace {

// A null entry means that the caller does not want that device's binary.
cl_int CopyBinary(OCL_Program& sProgram, const OCL_InfoQuery& sQuery)
{
    const cl_int err = InfoReply(sQuery).Reserve(sizeof(uint8_t*));
    if (err == CL_SUCCESS && sQuery.pvValue) {
        if (auto* pDest = LoadUnaligned<uint8_t*>(sQuery.pvValue))
            std::ranges::copy(OCL_GetProgramBinary(sProgram), pDest);
    }
    return err;
}

std::span<const OCL_CompiledKernel> Kernels(const OCL_Program& sProgram)
{
    return sProgram.sBuild.psCompiled ? sProgram.sBuild.psCompiled->Kernels() : std::span<OCL_CompiledKernel>();
}

std::string KernelNames(const OCL_Program& sProgram)
{
    std::string names;
    for (const OCL_CompiledKernel& sKernel : Kernels(sProgram))
        names.append(names.empty() ? "" : ";").append(sKernel.pszKernelName);
    return names;
}

cl_program_binary_type BinaryType(OCL_Program& sProgram)
{
    const OCL_CompiledProgram* psCompiled = OCL_GetCompiledProgram(sProgram);
    if (!psCompiled)
        return sProgram.binary.empty() && !sProgram.il.empty() ? CL_PROGRAM_BINARY_TYPE_INTERMEDIATE
                                                               : CL_PROGRAM_BINARY_TYPE_NONE;
    switch (psCompiled->eBinaryType) {
    case OCL_BinaryType::Executable: return CL_PROGRAM_BINARY_TYPE_EXECUTABLE;
    case OCL_BinaryType::Object: return CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT;
    case OCL_BinaryType::Library: return CL_PROGRAM_BINARY_TYPE_LIBRARY;
    default: return CL_PROGRAM_BINARY_TYPE_NONE;
    }
}

// Each of the three attributes is a single blank when the kernel does not have it.
std::string SizeAttribute(const char* pszName, const std::array<uint32_t, 3>& auSize)
{
    if (auSize == std::array<uint32_t, 3>{})
        return " ";
    return std::string(pszName) + '(' + std::to_string(auSize[0]) + ',' + std::to_string(auSize[1]) + ',' +
           std::to_string(auSize[2]) + ')';
}

cl_int AnswerAttributes(const OCL_CompiledKernel& sKernel, const InfoReply& reply)
{
    std::string text;
    const bool bBuilt = TryAllocating([&] {
        const std::string type(sKernel.acVecTypeHint.begin(), std::ranges::find(sKernel.acVecTypeHint, '\0'));
        text = type.empty() ? std::string(" ") : "vec_type_hint(" + type + ')';
        text.append(" ").append(SizeAttribute("work_group_size_hint", sKernel.auGroupSizeHint));
        text.append(" ").append(SizeAttribute("reqd_work_group_size", sKernel.auRequiredGroupSize));
    });
    if (!bBuilt) {
        NJ_ERROR("Couldn't allocated kernel attributes");
        return CL_INVALID_VALUE;
    }
    const cl_int err = reply.Text(text);
    if (err)
        NJ_ERROR("uParamValueSize < pszKernelName");
    return err;
}

uint64_t LocalMemorySize(const OCL_Kernel& sKernel)
{
    uint64_t uSize = uint64_t{sKernel.psCompiled->sHw.sCompute.uLocalMemoryDwords} * sizeof(uint32_t);
    for (size_t i = 0; i < sKernel.argValues.size(); ++i) {
        if (sKernel.argInfos[i].IsLocal() && sKernel.argValues[i].bSet)
            uSize += sKernel.argValues[i].uSize;
    }
    return uSize;
}

cl_kernel_arg_address_qualifier AddressQualifier(OCL_AddressSpace eSpace)
{
    switch (eSpace) {
    case OCL_AddressSpace::Global: return CL_KERNEL_ARG_ADDRESS_GLOBAL;
    case OCL_AddressSpace::Constant: return CL_KERNEL_ARG_ADDRESS_CONSTANT;
    case OCL_AddressSpace::Local: return CL_KERNEL_ARG_ADDRESS_LOCAL;
    default: return CL_KERNEL_ARG_ADDRESS_PRIVATE;
    }
}

} // namespace

cl_int OCL_GetInfo(const OCL_Sampler& sSampler, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_SAMPLER_REFERENCE_COUNT: return reply.Value<cl_uint>(sSampler.sRefCount.Get());
    case CL_SAMPLER_CONTEXT: return reply.Value<cl_context>(sSampler.psContext);
    case CL_SAMPLER_NORMALIZED_COORDS: return reply.Value<cl_bool>(sSampler.sSettings.bNormalizedCoords);
    case CL_SAMPLER_ADDRESSING_MODE: return reply.Value<cl_addressing_mode>(sSampler.sSettings.uAddressingMode);
    case CL_SAMPLER_FILTER_MODE: return reply.Value<cl_filter_mode>(sSampler.sSettings.uFilterMode);
    case CL_SAMPLER_PROPERTIES: return reply.Array(sSampler.properties);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(OCL_Program& sProgram, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    const ScopedLock lock(sProgram.sMutex);
    // Compiled objects and libraries are built successfully, but have no kernels.
    const OCL_CompiledProgram* psCompiled = sProgram.sBuild.psCompiled.get();
    const bool bBuilt = sProgram.iBuildStatus == CL_BUILD_SUCCESS && psCompiled &&
                        psCompiled->eBinaryType == OCL_BinaryType::Executable;
    switch (sQuery.uName) {
    case CL_PROGRAM_REFERENCE_COUNT: return reply.Value<cl_uint>(sProgram.sRefCount.Get());
    case CL_PROGRAM_CONTEXT: return reply.Value<cl_context>(sProgram.psContext);
    case CL_PROGRAM_NUM_DEVICES: return reply.Value<cl_uint>(1);
    case CL_PROGRAM_DEVICES: return reply.Value<cl_device_id>(sProgram.psContext->psDevice);
    case CL_PROGRAM_SOURCE: return reply.Text(sProgram.source);
    case CL_PROGRAM_BINARY_SIZES: return reply.Value<size_t>(OCL_GetProgramBinary(sProgram).size());
    case CL_PROGRAM_BINARIES: return CopyBinary(sProgram, sQuery);
    case CL_PROGRAM_NUM_KERNELS:
        return bBuilt ? reply.Value<size_t>(Kernels(sProgram).size()) : CL_INVALID_PROGRAM_EXECUTABLE;
    case CL_PROGRAM_KERNEL_NAMES: return bBuilt ? reply.Text(KernelNames(sProgram)) : CL_INVALID_PROGRAM_EXECUTABLE;
    case CL_PROGRAM_IL: return reply.Array(sProgram.il);
    case CL_PROGRAM_SCOPE_GLOBAL_CTORS_PRESENT:
    case CL_PROGRAM_SCOPE_GLOBAL_DTORS_PRESENT: return reply.Value<cl_bool>(CL_FALSE);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetProgramBuildInfo(OCL_Program& sProgram, const OCL_InfoQuery& sQuery)
{
    // The status can be polled while a build holds the mutex.
    const InfoReply reply(sQuery);
    if (sQuery.uName == CL_PROGRAM_BUILD_STATUS) {
        const cl_build_status iStatus = sProgram.iBuildStatus;
        return reply.Value<cl_build_status>(iStatus > CL_BUILD_SUCCESS ? CL_BUILD_ERROR : iStatus);
    }

    const ScopedLock lock(sProgram.sMutex);
    const bool bTried = sProgram.iBuildStatus != CL_BUILD_NONE;
    switch (sQuery.uName) {
    case CL_PROGRAM_BUILD_OPTIONS: return reply.Text(bTried ? sProgram.sBuild.options : std::string_view());
    case CL_PROGRAM_BUILD_LOG: return reply.Text(bTried ? sProgram.buildLog : std::string_view());
    case CL_PROGRAM_BINARY_TYPE: return reply.Value<cl_program_binary_type>(BinaryType(sProgram));
    case CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE:
        return reply.Value<size_t>(sProgram.sBuild.psCompiled ? sProgram.sBuild.psCompiled->uGlobalDataSize : 0);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(const OCL_Kernel& sKernel, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_KERNEL_FUNCTION_NAME: return reply.Text(sKernel.name);
    case CL_KERNEL_NUM_ARGS: return reply.Value<cl_uint>(sKernel.psCompiled->uArgCount);
    case CL_KERNEL_REFERENCE_COUNT: return reply.Value<cl_uint>(sKernel.sRefCount.Get());
    case CL_KERNEL_CONTEXT: return reply.Value<cl_context>(sKernel.psProgram->psContext);
    case CL_KERNEL_PROGRAM: return reply.Value<cl_program>(sKernel.psProgram);
    case CL_KERNEL_ATTRIBUTES: return AnswerAttributes(*sKernel.psCompiled, reply);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetKernelWorkGroupInfo(const OCL_Kernel& sKernel, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    const CorvexHwProgram& sHw = sKernel.psCompiled->sHw;
    const std::array<uint32_t, 3>& auRequired = sKernel.psCompiled->auRequiredGroupSize;
    switch (sQuery.uName) {
    case CL_KERNEL_WORK_GROUP_SIZE: return reply.Value<size_t>(sKernel.uMaxWorkGroupSize);
    case CL_KERNEL_COMPILE_WORK_GROUP_SIZE:
        return reply.Value<std::array<size_t, 3>>({auRequired[0], auRequired[1], auRequired[2]});
    case CL_KERNEL_LOCAL_MEM_SIZE: return reply.Value<cl_ulong>(LocalMemorySize(sKernel));
    case CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE: return reply.Value<size_t>(kSubGroupSize);
    case CL_KERNEL_PRIVATE_MEM_SIZE:
        return reply.Value<cl_ulong>((cl_ulong{sHw.uTempCount} + sHw.uAttributeCount) * sizeof(uint32_t) +
                                     sHw.sCompute.uPrivateBytes);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetKernelArgInfo(const OCL_Kernel& sKernel, uint32_t uIndex, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    const OCL_KernelArgInfo& sInfo = sKernel.argInfos[uIndex];

    // A binary keeps a missing name as an empty one.
    const auto keptText = [&](const char* pszText) {
        return pszText && *pszText ? reply.Text(pszText) : CL_KERNEL_ARG_INFO_NOT_AVAILABLE;
    };
    switch (sQuery.uName) {
    case CL_KERNEL_ARG_ADDRESS_QUALIFIER:
        return reply.Value<cl_kernel_arg_address_qualifier>(AddressQualifier(sInfo.eAddressSpace));
    case CL_KERNEL_ARG_ACCESS_QUALIFIER:
        return reply.Value<cl_kernel_arg_access_qualifier>(sInfo.IsImage() ? sInfo.uAccessQualifier
                                                                           : CL_KERNEL_ARG_ACCESS_NONE);
    case CL_KERNEL_ARG_TYPE_NAME: return keptText(sInfo.pszTypeName);
    case CL_KERNEL_ARG_NAME: return keptText(sInfo.pszName);
    case CL_KERNEL_ARG_TYPE_QUALIFIER: return reply.Value<cl_kernel_arg_type_qualifier>(sInfo.uTypeQualifier);
    default: return CL_INVALID_VALUE;
    }
}
