// The answers about memory objects, and about what an image would require.
#include <numeric>

#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info_reply.h"
#include "opencl/memory/image_formats.h"
#include "opencl/memory/mem_object.h"

namespace {

// Element sizes are powers of two up to 16, or three times one of them.
constexpr size_t kEveryElementSize = std::lcm(size_t{16}, size_t{3});

cl_int GetMemObjectInfo(const OCL_MemObject& sObject, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_MEM_TYPE: return reply.Value<cl_mem_object_type>(sObject.eType);
    case CL_MEM_FLAGS: return reply.Value<cl_mem_flags>(sObject.uFlags);
    case CL_MEM_SIZE: return reply.Value<size_t>(sObject.uSize);
    case CL_MEM_HOST_PTR: return reply.Value<void*>(OCL_GetMemObjectUserHostPtr(sObject));
    case CL_MEM_MAP_COUNT: return reply.Value<cl_uint>(sObject.uMapCount);
    case CL_MEM_REFERENCE_COUNT: return reply.Value<cl_uint>(sObject.sRefCount.Get());
    case CL_MEM_CONTEXT: return reply.Value<cl_context>(sObject.psContext);
    case CL_MEM_ASSOCIATED_MEMOBJECT:
        return reply.Value<cl_mem>(sObject.psImage ? sObject.psImage->psBuffer.Get() : sObject.Parent());
    case CL_MEM_OFFSET: return reply.Value<size_t>(sObject.Parent() ? sObject.uOffset : 0);
    case CL_MEM_USES_SVM_POINTER: return reply.Value<cl_bool>(static_cast<bool>(sObject.psOwner->psSVMAllocation));
    case CL_MEM_PROPERTIES: return reply.Array(sObject.aProperties);
    default: return CL_INVALID_VALUE;
    }
}

cl_int GetImageInfo(const OCL_MemObject& sObject, const OCL_InfoQuery& sQuery)
{
    if (!sObject.psImage)
        return CL_INVALID_MEM_OBJECT;
    const OCL_ImageData& sImage = *sObject.psImage;
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_IMAGE_FORMAT: return reply.Value<cl_image_format>(sImage.sFormat);
    case CL_IMAGE_ELEMENT_SIZE: return reply.Value<size_t>(sImage.uElementSize);
    case CL_IMAGE_ROW_PITCH: return reply.Value<size_t>(OCL_GetImageRowPitch(sImage, 0));
    case CL_IMAGE_SLICE_PITCH: return reply.Value<size_t>(OCL_GetImageSlicePitch(sImage, PitchSide::Host, 0));
    case CL_IMAGE_WIDTH: return reply.Value<size_t>(sImage.uWidth);
    case CL_IMAGE_HEIGHT: return reply.Value<size_t>(OCL_ImageTypeHasRows(sImage.eType) ? sImage.uHeight : 0);
    case CL_IMAGE_DEPTH: return reply.Value<size_t>(sImage.eType == CL_MEM_OBJECT_IMAGE3D ? sImage.uDepth : 0);
    case CL_IMAGE_ARRAY_SIZE: return reply.Value<size_t>(sImage.uArraySize);
    case CL_IMAGE_BUFFER: return reply.Value<cl_mem>(sImage.psBuffer.Get());
    case CL_IMAGE_NUM_MIP_LEVELS: return reply.Value<cl_uint>(sImage.uMipLevels > 1 ? sImage.uMipLevels : 0);
    case CL_IMAGE_NUM_SAMPLES: return reply.Value<cl_uint>(sImage.uNumSamples);
    case CL_IMAGE_TILING_QUERY_EXT: return reply.Value<cl_mem_properties>(sImage.eTiling);
    case CL_IMAGE_PRIVATE_77777_QAV: return reply.Value<cl_uint>(0);
    default: return CL_INVALID_VALUE;
    }
}

cl_int GetPipeInfo(const OCL_MemObject& sObject, const OCL_InfoQuery& sQuery)
{
    if (!sObject.psPipe)
        return CL_INVALID_MEM_OBJECT;
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_PIPE_PACKET_SIZE: return reply.Value<cl_uint>(sObject.psPipe->sHeader.uPacketSize);
    case CL_PIPE_MAX_PACKETS: return reply.Value<cl_uint>(sObject.psPipe->sHeader.uMaxPackets);
    case CL_PIPE_PROPERTIES: return reply.Reserve(0);
    default: return CL_INVALID_VALUE;
    }
}

cl_int Query(TraceId eTrace, const char* pszInvalid, cl_int (*pfnAnswer)(const OCL_MemObject&, const OCL_InfoQuery&),
             cl_mem hObject, const OCL_InfoQuery& sQuery)
{
    const APITrace trace(eTrace);
    if (const cl_int err = OCL_ValidateMemObject(hObject)) {
        NJ_ERROR("%s", pszInvalid);
        return err;
    }
    return pfnAnswer(*FromHandle(hObject), sQuery);
}

} // namespace

cl_int OCL_GetImageRequirementsInfo(const OCL_Context&, cl_mem_flags uFlags, const cl_image_format* psFormat,
                                    const cl_image_desc* psDesc, const OCL_InfoQuery& sQuery)
{
    uint32_t uElementSize = psFormat ? OCL_GetImageElementSize(*psFormat).value_or(0) : 0;
    if (psFormat && psDesc && OCL_ValidateImageFormat(uFlags, *psDesc, *psFormat, uElementSize) != CL_SUCCESS)
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    const InfoReply reply(sQuery);
    const cl_mem_object_type eType = psDesc ? psDesc->image_type : 0;
    const auto limit = [&](bool bApplies, cl_uint uLimit) {
        return bApplies ? reply.Value<cl_uint>(uLimit) : CL_INVALID_IMAGE_DESCRIPTOR;
    };
    switch (sQuery.uName) {
    case CL_IMAGE_REQUIREMENTS_ROW_PITCH_ALIGNMENT_EXT: return reply.Value<size_t>(kImagePitchAlignment);
    case CL_IMAGE_REQUIREMENTS_SLICE_PITCH_ALIGNMENT_EXT:
        return reply.Value<size_t>(!psDesc || OCL_IsImageArrayType(eType) ? kImageArraySliceAlignment
                                                                          : kImagePitchAlignment);
    case CL_IMAGE_REQUIREMENTS_BASE_ADDRESS_ALIGNMENT_EXT:
        // The creation's check; without a format, one that every format passes.
        return reply.Value<size_t>(OCL_GetImageBaseAlignment(psFormat ? uElementSize : kEveryElementSize));
    case CL_IMAGE_REQUIREMENTS_SIZE_EXT:
        return psFormat && psDesc ? reply.Value<size_t>(OCL_GetImageSize(*psDesc, *psFormat, uElementSize))
                                  : CL_INVALID_VALUE;
    case CL_IMAGE_REQUIREMENTS_MAX_WIDTH_EXT:
        return reply.Value<cl_uint>(eType == CL_MEM_OBJECT_IMAGE1D_BUFFER ? kMaxImageBufferWidth : kMaxImageSide);
    case CL_IMAGE_REQUIREMENTS_MAX_HEIGHT_EXT: return limit(OCL_ImageTypeHasRows(eType), kMaxImageSide);
    case CL_IMAGE_REQUIREMENTS_MAX_DEPTH_EXT: return limit(eType == CL_MEM_OBJECT_IMAGE3D, kMaxImageDepth);
    case CL_IMAGE_REQUIREMENTS_MAX_ARRAY_SIZE_EXT: return limit(OCL_IsImageArrayType(eType), kMaxImageDepth);
    case CL_IMAGE_REQUIREMENTS_SUPPORTED_TILINGS_QAV:
        return reply.Value<cl_mem_properties>(CL_IMAGE_TILING_LINEAR_EXT | CL_IMAGE_TILING_OPTIMAL_EXT);
    default: return CL_INVALID_VALUE;
    }
}

cl_int QAV_clGetMemObjectInfo(cl_mem hObject, cl_mem_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    return Query(TraceId::GetMemObjectInfo, "Invalid memory object given to clGetMemObjectInfo", GetMemObjectInfo,
                 hObject, {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetImageInfo(cl_mem hImage, cl_image_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    return Query(TraceId::GetImageInfo, "Invalid memory object given as parameter to clGetImageInfo.", GetImageInfo,
                 hImage, {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetPipeInfo(cl_mem hPipe, cl_pipe_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    return Query(TraceId::GetPipeInfo, "Invalid memory object given as parameter to clGetPipeInfo.", GetPipeInfo, hPipe,
                 {uName, uSize, pvValue, puSizeOut});
}
