// The image formats that the device supports, and the checks of formats, descriptors and flags that come before any
// creation. Everything here is a pure function.
#pragma once

#include <optional>

#include "opencl/core/objects.h"
#include "platform/pixel_format.h"

inline constexpr cl_mem_flags kDeviceAccessFlags = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
inline constexpr cl_mem_flags kHostAccessFlags = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;
inline constexpr cl_mem_flags kHostPtrFlags = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;

// Every other bit of a memory object's flags is refused, CL_MEM_RESERVED_QAV among them.
inline constexpr cl_mem_flags kDefinedMemFlags =
    kDeviceAccessFlags | kHostAccessFlags | kHostPtrFlags | CL_MEM_KERNEL_READ_AND_WRITE | CL_MEM_SECOND_PARTITION_QAV |
    CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV | CL_MEM_USE_CACHED_CPU_MEMORY_QAV | CL_MEM_USE_NATIVE_HANDLE_QAV |
    CL_MEM_PROTECTED_QAV | CL_MEM_EXACT_SIZE_QAV;

// 0 for an unknown data type.
uint32_t OCL_GetImageChannelSize(cl_channel_type eType);
std::optional<uint32_t> OCL_GetImageElementSize(const cl_image_format& sFormat);
PixelFormat OCL_GetImagePixelFormat(const cl_image_format& sFormat);

// Comes before any other check follows the descriptor's buffer.
cl_int OCL_ValidateImageBuffer(const cl_image_desc& sDesc, const OCL_Context& sContext);

cl_int OCL_ValidateImageFormat(cl_mem_flags uFlags, const cl_image_desc& sDesc, const cl_image_format& sFormat,
                               uint32_t& uElementSize);

enum class DescriptorUse { Query, Creation };
cl_int OCL_ValidateImageDesc(const cl_image_desc& sDesc, const void* pvHost, uint32_t uElementSize, DescriptorUse eUse);

// What the flags of a new object are checked against.
struct OCL_MemFlagsOrigin {
    const void* pvHost = nullptr;
    const OCL_MemObject* psParent = nullptr;      // of a sub-buffer
    const OCL_MemObject* psImageBuffer = nullptr; // of an image made from a buffer
    bool bImport = false;
};

// Empty flags are replaced by their default.
cl_int OCL_ValidateMemFlags(cl_mem_flags& uFlags, const OCL_MemFlagsOrigin& sOrigin);
