#include "opencl/memory/mem_properties.h"

#include "common/services/log.h"
#include "opencl/core/property_names.h"

namespace {

// Two names that buffers accept, and whose values nothing reads.
constexpr cl_mem_properties kIgnoredBufferProperties[] = {2, 4};

constexpr cl_bitfield kDefinedAllocHints =
    CL_MEM_ALLOC_RELAX_REQUIREMENTS_QAV | CL_MEM_ALLOC_GPU_UNCACHED_QAV | CL_MEM_ALLOC_GPU_CACHED_QAV;

cl_int ParseBufferProperty(cl_mem_properties eName, cl_mem_properties uValue, OCL_MemProperties& sProperties)
{
    if (eName == CL_MEM_EXPORTABLE_QAV) {
        sProperties.bExportable = true;
    } else if (eName == CL_MEM_ALLOC_FLAGS_QAV) {
        if (uValue & ~kDefinedAllocHints) {
            NJ_ERROR("Invalid allocation flags");
            return CL_INVALID_PROPERTY;
        }
        sProperties.uAllocHints = uValue;
    } else if (eName != kIgnoredBufferProperties[0] && eName != kIgnoredBufferProperties[1]) {
        NJ_ERROR("Invalid property");
        return CL_INVALID_PROPERTY;
    }
    return CL_SUCCESS;
}

cl_int ParseImageProperty(cl_mem_properties eName, cl_mem_properties uValue, OCL_MemProperties& sProperties)
{
    sProperties.eTiling = uValue;
    const bool bKnownTiling = uValue == CL_IMAGE_TILING_LINEAR_EXT || uValue == CL_IMAGE_TILING_OPTIMAL_EXT;
    return eName == CL_MEM_IMAGE_TILING_EXT && bKnownTiling ? CL_SUCCESS : CL_INVALID_PROPERTY;
}

cl_int ParseDmaBuf(cl_mem_properties uValue, OCL_MemProperties& sProperties)
{
    sProperties.iFd = static_cast<int>(uValue);
    if (*sProperties.iFd >= 0)
        return CL_SUCCESS;
    NJ_ERROR("Invalid DMA_BUF handle FD:%d", *sProperties.iFd);
    return CL_INVALID_VALUE;
}

} // namespace

cl_int OCL_ParseMemProperties(const cl_mem_properties* pList, PropertyTarget eTarget, OCL_MemProperties& sProperties)
{
    if (!pList)
        return CL_SUCCESS;
    if (*pList)
        sProperties.eTiling = 0;

    const auto parseOwnProperty = eTarget == PropertyTarget::Buffer ? ParseBufferProperty : ParseImageProperty;
    OCL_PropertyNames given;
    const cl_mem_properties* pNext = pList;
    while (const cl_mem_properties eName = *pNext++) {
        if (!given.AddOnce(eName)) {
            NJ_ERROR("Memory property 0x%lx is given more than once", static_cast<unsigned long>(eName));
            return CL_INVALID_PROPERTY;
        }
        if (eName == CL_DEVICE_HANDLE_LIST_KHR) {
            while (*pNext++ != CL_DEVICE_HANDLE_LIST_END_KHR) {
            }
            continue;
        }
        const cl_mem_properties uValue = *pNext++;
        if (const cl_int err = eName == CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR
                                   ? ParseDmaBuf(uValue, sProperties)
                                   : parseOwnProperty(eName, uValue, sProperties))
            return err;
    }
    sProperties.list = {pList, pNext};
    return CL_SUCCESS;
}
