#include "opencl/programs/kernel_args.h"

#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/memory/mem_object.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/sampler.h"
#include "opencl/programs/variant_record.h"

#include <algorithm>

namespace {

// The arguments of clSetKernelArg. The functions that take one change the argument only when they succeed.
struct ArgRequest {
    const OCL_KernelArgInfo& sInfo;
    cl_uint uIndex;
    size_t uSize;
    const void* pvValue;

    template <typename Handle>
    Handle As() const
    {
        return LoadUnaligned<Handle>(pvValue);
    }
};

constexpr std::pair<OCL_KernelArgKind, cl_mem_object_type> kImageTypes[] = {
    {OCL_KernelArgKind::Image1D, CL_MEM_OBJECT_IMAGE1D},
    {OCL_KernelArgKind::Image1DBuffer, CL_MEM_OBJECT_IMAGE1D_BUFFER},
    {OCL_KernelArgKind::Image1DArray, CL_MEM_OBJECT_IMAGE1D_ARRAY},
    {OCL_KernelArgKind::Image2D, CL_MEM_OBJECT_IMAGE2D},
    {OCL_KernelArgKind::Image2DArray, CL_MEM_OBJECT_IMAGE2D_ARRAY},
    {OCL_KernelArgKind::Image3D, CL_MEM_OBJECT_IMAGE3D},
};

// The kernel reads the object as this type, whatever it is.
cl_mem_object_type ObjectTypeOf(const OCL_KernelArgInfo& sInfo)
{
    for (const auto& [eKind, eType] : kImageTypes) {
        if (eKind == sInfo.eKind)
            return eType;
    }
    return sInfo.uTypeQualifier & CL_KERNEL_ARG_TYPE_PIPE ? CL_MEM_OBJECT_PIPE : CL_MEM_OBJECT_BUFFER;
}

cl_int Store(OCL_KernelArgValue& sArg, OCL_KernelArgValue sNew)
{
    sArg = std::move(sNew);
    return CL_SUCCESS;
}

cl_int StoreIfUsed(const ArgRequest& sRequest, OCL_KernelArgValue& sArg, OCL_KernelArgValue sNew)
{
    sNew.uSize = sRequest.uSize;
    return Store(sArg, sRequest.sInfo.bUsed ? std::move(sNew) : OCL_KernelArgValue{});
}

cl_int SetLocalMemory(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    if (sRequest.uSize == 0) {
        NJ_ERROR("Kernel argument %u uses local qualifier and has invalid size.", sRequest.uIndex);
        return CL_INVALID_ARG_SIZE;
    }
    if (sRequest.pvValue) {
        NJ_ERROR("Kernel argument %u uses local qualifier but arg_value is non-null.", sRequest.uIndex);
        return CL_INVALID_ARG_VALUE;
    }
    return Store(sArg, {.bNull = true, .uSize = sRequest.uSize});
}

cl_int SetSampler(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    if (sRequest.uSize != sizeof(cl_sampler)) {
        NJ_ERROR("Kernel argument %u is a sampler but arg size (%zu) is not the size of cl_sampler (%zu)",
                 sRequest.uIndex, sRequest.uSize, sizeof(cl_sampler));
        return CL_INVALID_ARG_SIZE;
    }
    OCL_Sampler* psSampler = sRequest.pvValue ? FromHandle(sRequest.As<cl_sampler>()) : nullptr;
    return OCL_IsSamplerValid(psSampler) ? StoreIfUsed(sRequest, sArg, {.psSampler = psSampler}) : CL_INVALID_SAMPLER;
}

cl_int CheckImageAccess(const ArgRequest& sRequest, const OCL_MemObject& sImage)
{
    if (sRequest.sInfo.uAccessQualifier == CL_KERNEL_ARG_ACCESS_READ_ONLY && (sImage.uFlags & CL_MEM_WRITE_ONLY)) {
        NJ_ERROR("Kernel argument %u uses read only but mem object is writeable.", sRequest.uIndex);
        return CL_INVALID_ARG_VALUE;
    }
    if (sRequest.sInfo.uAccessQualifier == CL_KERNEL_ARG_ACCESS_WRITE_ONLY && (sImage.uFlags & CL_MEM_READ_ONLY)) {
        NJ_ERROR("Kernel argument %u uses write only but mem object is readable.", sRequest.uIndex);
        return CL_INVALID_ARG_VALUE;
    }
    return CL_SUCCESS;
}

cl_int SetImage(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    if (!sRequest.pvValue)
        return CL_INVALID_MEM_OBJECT;

    // A bad handle is reported before a bad size, as long as there is a whole handle to read.
    if (sRequest.uSize >= sizeof(cl_mem)) {
        if (const cl_int iError = OCL_ValidateMemObject(sRequest.As<cl_mem>()))
            return iError;
        if (FromHandle(sRequest.As<cl_mem>())->eType != ObjectTypeOf(sRequest.sInfo))
            return CL_INVALID_MEM_OBJECT;
    }
    if (sRequest.uSize != sizeof(cl_mem)) {
        NJ_ERROR("Kernel argument %u has an invalid size.", sRequest.uIndex);
        return CL_INVALID_ARG_SIZE;
    }
    OCL_MemObject* psImage = FromHandle(sRequest.As<cl_mem>());
    if (const cl_int iError = CheckImageAccess(sRequest, *psImage))
        return iError;
    return StoreIfUsed(sRequest, sArg, {.psMemObject = psImage});
}

cl_int SetBuffer(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    if (sRequest.uSize != sizeof(cl_mem))
        return CL_INVALID_ARG_SIZE;
    // A buffer may be NULL, a pipe may not.
    const cl_mem hBuffer = sRequest.pvValue ? sRequest.As<cl_mem>() : nullptr;
    if (!hBuffer && ObjectTypeOf(sRequest.sInfo) == CL_MEM_OBJECT_BUFFER)
        return Store(sArg, {.bNull = true});
    if (const cl_int iError = OCL_ValidateMemObject(hBuffer))
        return iError;
    if (FromHandle(hBuffer)->eType != ObjectTypeOf(sRequest.sInfo))
        return CL_INVALID_MEM_OBJECT;
    return StoreIfUsed(sRequest, sArg, {.psMemObject = FromHandle(hBuffer)});
}

cl_int SetValue(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    const OCL_KernelArgInfo& sInfo = sRequest.sInfo;
    if (!sRequest.pvValue) {
        NJ_ERROR("Kernel argument %u requires a valid arg_value", sRequest.uIndex);
        return CL_INVALID_ARG_VALUE;
    }
    if (sRequest.uSize != uint64_t{sInfo.uElementSize} * sInfo.uElementCount) {
        NJ_ERROR("Argument size mismatch for argument %u: given %zu, expected %uxv%u", sRequest.uIndex, sRequest.uSize,
                 sInfo.uElementSize, sInfo.uElementCount);
        return CL_INVALID_ARG_SIZE;
    }
    if (!sInfo.bUsed)
        return CL_SUCCESS;

    // Only the first call allocates.
    const auto* pBytes = static_cast<const uint8_t*>(sRequest.pvValue);
    if (!TryAllocating([&] { sArg.bytes.assign(pBytes, pBytes + sRequest.uSize); })) {
        NJ_ERROR("QAV_clSetKernelArg: Out of host memory.");
        return CL_OUT_OF_HOST_MEMORY;
    }
    sArg.uSize = sRequest.uSize;
    return CL_SUCCESS;
}

cl_int SetByKind(const ArgRequest& sRequest, OCL_KernelArgValue& sArg)
{
    const OCL_KernelArgInfo& sInfo = sRequest.sInfo;
    if (sInfo.IsSampler())
        return SetSampler(sRequest, sArg);
    if (sInfo.IsLocal())
        return SetLocalMemory(sRequest, sArg);
    if (sInfo.IsImage())
        return SetImage(sRequest, sArg);
    if (sInfo.eKind != OCL_KernelArgKind::Plain)
        return CL_SUCCESS; // the submission generates what a device-side enqueue needs
    return OCL_IsKernelArgBufferPointer(sInfo) ? SetBuffer(sRequest, sArg) : SetValue(sRequest, sArg);
}

cl_int MarkSet(OCL_Kernel& sKernel, cl_uint uIndex)
{
    sKernel.argValues[uIndex].bSet = true;
    if (sKernel.psVariants)
        sKernel.psVariants->OCL_UpdateArgSpecialisation(uIndex);
    return CL_SUCCESS;
}

bool IsIndexValid(const OCL_Kernel& sKernel, cl_uint uIndex)
{
    if (uIndex >= sKernel.argInfos.size())
        NJ_ERROR("Invalid argument index.");
    return uIndex < sKernel.argInfos.size();
}

// Handles are checked again, since their objects may have been released. The rest is plain data.
cl_int CopyArg(const OCL_KernelArgValue& sFrom, OCL_Kernel& sKernel, cl_uint uIndex)
{
    if (const cl_mem hObject = sFrom.psMemObject)
        return QAV_clSetKernelArg(&sKernel, uIndex, sizeof(hObject), &hObject);
    if (const cl_sampler hSampler = sFrom.psSampler)
        return QAV_clSetKernelArg(&sKernel, uIndex, sizeof(hSampler), &hSampler);
    sKernel.argValues[uIndex] = sFrom;
    return MarkSet(sKernel, uIndex);
}

} // namespace

bool OCL_AreAllKernelArgsSet(const OCL_Kernel& sKernel)
{
    return std::ranges::all_of(sKernel.argValues, &OCL_KernelArgValue::bSet);
}

void OCL_MarkAliasedKernelArgs(OCL_Kernel& sKernel)
{
    if (sKernel.psVariants)
        sKernel.psVariants->MarkAliasedArgs();
}

cl_int OCL_CopyKernelArgs(const OCL_Kernel& sSource, OCL_Kernel& sKernel)
{
    for (cl_uint i = 0; i < sSource.argValues.size(); ++i) {
        if (const cl_int iError = sSource.argValues[i].bSet ? CopyArg(sSource.argValues[i], sKernel, i) : CL_SUCCESS)
            return iError;
    }
    return CL_SUCCESS;
}

cl_int QAV_clSetKernelArg(cl_kernel hKernel, cl_uint uIndex, size_t uSize, const void* pvValue)
{
    OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid kernel.");
    if (!psKernel)
        return CL_INVALID_KERNEL;
    const APITrace trace(TraceId::SetKernelArg, psKernel->sTraced);
    if (!IsIndexValid(*psKernel, uIndex))
        return CL_INVALID_ARG_INDEX;
    if (const cl_int iError =
            SetByKind({psKernel->argInfos[uIndex], uIndex, uSize, pvValue}, psKernel->argValues[uIndex]))
        return iError;
    return MarkSet(*psKernel, uIndex);
}

cl_int QAV_clSetKernelArgSVMPointer(cl_kernel hKernel, cl_uint uIndex, const void* pvPointer)
{
    const APITrace trace(TraceId::SetKernelArgSVMPointer);
    OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid kernel.");
    if (!psKernel)
        return CL_INVALID_KERNEL;
    if (uIndex >= psKernel->argInfos.size())
        return CL_INVALID_ARG_INDEX;
    const OCL_KernelArgInfo& sInfo = psKernel->argInfos[uIndex];
    // A pipe is read through its handle, so it takes no pointer.
    if (sInfo.eKind != OCL_KernelArgKind::Plain || !OCL_IsKernelArgBufferPointer(sInfo) ||
        ObjectTypeOf(sInfo) != CL_MEM_OBJECT_BUFFER)
        return CL_INVALID_ARG_VALUE;

    // Without fine-grain system SVM the device reaches no host memory but that of SVM allocations.
    OCL_KernelArgValue sNew{.bNull = !pvPointer};
    if (pvPointer) {
        sNew.uSize = sizeof(pvPointer);
        sNew.psSVMAllocation = OCL_FindSVMAllocation(*psKernel->psProgram->psContext, pvPointer);
        if (!sNew.psSVMAllocation) {
            NJ_ERROR("Kernel argument %u points into no SVM allocation.", uIndex);
            return CL_INVALID_ARG_VALUE;
        }
        sNew.uSVMOffset = sNew.psSVMAllocation->OffsetOf(pvPointer);
    }
    psKernel->argValues[uIndex] = std::move(sNew);
    return MarkSet(*psKernel, uIndex);
}

cl_int QAV_clGetKernelArgInfo(cl_kernel hKernel, cl_uint uIndex, cl_kernel_arg_info uName, size_t uSize, void* pvValue,
                              size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetKernelArgInfo);
    const OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid Kernel Object");
    if (!psKernel)
        return CL_INVALID_KERNEL;
    if (!IsIndexValid(*psKernel, uIndex))
        return CL_INVALID_ARG_INDEX;
    return OCL_GetKernelArgInfo(*psKernel, uIndex, {uName, uSize, pvValue, puSizeOut});
}

// Every SVM allocation stays mapped for the device while it lives, so a kernel reaches those that it is told of here
// without anything being done.
cl_int QAV_clSetKernelExecInfo(cl_kernel hKernel, cl_kernel_exec_info uName, size_t uSize, const void* pvValue)
{
    if (!OCL_ValidKernel(hKernel, "Invalid kernel."))
        return CL_INVALID_KERNEL;
    switch (uName) {
    // An empty list is how the application clears the one that it gave before.
    case CL_KERNEL_EXEC_INFO_SVM_PTRS:
        return uSize % sizeof(void*) == 0 && (uSize == 0 || pvValue) ? CL_SUCCESS : CL_INVALID_VALUE;
    case CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM:
        if (!pvValue || uSize != sizeof(cl_bool))
            return CL_INVALID_VALUE;
        return LoadUnaligned<cl_bool>(pvValue) ? CL_INVALID_OPERATION : CL_SUCCESS;
    default: return CL_INVALID_VALUE;
    }
}
