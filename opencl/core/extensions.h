// The Khronos OpenCL headers, and the names that they lack: this driver's own extensions and private values.
#pragma once

#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_ext.h>

// Memory flags
inline constexpr cl_mem_flags CL_MEM_SECOND_PARTITION_QAV = 1u << 14; // read only with EnablePartitionMem
inline constexpr cl_mem_flags CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV = 1u << 26;
inline constexpr cl_mem_flags CL_MEM_USE_CACHED_CPU_MEMORY_QAV = 1u << 27;
inline constexpr cl_mem_flags CL_MEM_USE_NATIVE_HANDLE_QAV = 1u << 28; // needs a host pointer and a size of 0
inline constexpr cl_mem_flags CL_MEM_PROTECTED_QAV = 1u << 29;
inline constexpr cl_mem_flags CL_MEM_EXACT_SIZE_QAV = 1u << 30; // no padding behind the buffer, smaller alignment
inline constexpr cl_mem_flags CL_MEM_RESERVED_QAV = 1u << 31;   // refused everywhere

// Memory properties
inline constexpr cl_mem_properties CL_MEM_EXPORTABLE_QAV = 0x2050;
inline constexpr cl_mem_properties CL_MEM_ALLOC_FLAGS_QAV = 0x40D7;
inline constexpr cl_bitfield CL_MEM_ALLOC_RELAX_REQUIREMENTS_QAV = 1u << 0;
inline constexpr cl_bitfield CL_MEM_ALLOC_GPU_UNCACHED_QAV = 1u << 1;
inline constexpr cl_bitfield CL_MEM_ALLOC_GPU_CACHED_QAV = 1u << 2;

// cl_ext_image_tiling_control
inline constexpr cl_mem_properties CL_MEM_IMAGE_TILING_EXT = 0x4235;
inline constexpr cl_uint CL_IMAGE_TILING_QUERY_EXT = 0x4236;
inline constexpr cl_mem_properties CL_IMAGE_TILING_LINEAR_EXT = 1;
inline constexpr cl_mem_properties CL_IMAGE_TILING_OPTIMAL_EXT = 2;

// cl_khr_semaphore names that these headers, of an earlier revision of it, lack.
inline constexpr cl_semaphore_properties_khr CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR = 0x2053;
inline constexpr cl_semaphore_properties_khr CL_SEMAPHORE_DEVICE_HANDLE_LIST_END_KHR = 0;

// cl_qav_yuv_image
inline constexpr cl_channel_order CL_NV21_QAV = 0x40D0;
inline constexpr cl_channel_order CL_YV12_QAV = 0x40D1;

// cl_qav_generate_mipmap
inline constexpr cl_command_type CL_COMMAND_GENERATE_MIPMAP_QAV = 0x40D6;
inline constexpr cl_uint CL_MIPMAP_FILTER_ANY_QAV = 0;
inline constexpr cl_uint CL_MIPMAP_FILTER_BOX_QAV = 1;

// cl_qav_safety_mechanisms, which this driver refuses.
inline constexpr cl_context_properties CL_CONTEXT_SAFETY_PROPERTIES_QAV = 0x40D8;

// The private clGetContextInfo name under which EGL fetches the OCL_InteropInterface.
inline constexpr cl_context_info CL_CONTEXT_EGL_INTEROP_QAV = 0x6200;

// Info names. Those named for their number have fixed answers whose meaning only their users know.
inline constexpr cl_platform_info CL_PLATFORM_EXTERNAL_MEMORY_EXPORT_HANDLE_TYPES_QAV = 0x2045;
inline constexpr cl_device_info CL_DEVICE_EXTERNAL_MEMORY_EXPORT_HANDLE_TYPES_QAV = 0x2050;
inline constexpr cl_device_info CL_DEVICE_PAGE_SIZE_IN_LINES_QAV = 0x2000;
inline constexpr cl_device_info CL_DEVICE_PRIVATE_2001_QAV = 0x2001;
inline constexpr cl_device_info CL_DEVICE_PRIVATE_40D9_QAV = 0x40D9;
inline constexpr cl_device_info CL_DEVICE_PRIVATE_40DB_QAV = 0x40DB;
inline constexpr cl_image_info CL_IMAGE_PRIVATE_77777_QAV = 0x77777;
inline constexpr cl_image_requirements_info_ext CL_IMAGE_REQUIREMENTS_SUPPORTED_TILINGS_QAV = 0x77779;

extern "C" {
cl_int clGetMemHandleForTypeKHR(cl_mem hMem, cl_device_id hDevice, cl_external_memory_handle_type_khr eHandleType,
                                size_t uHandleSize, void* pvHandle, size_t* puHandleSize);
cl_int clEnqueueGenerateMipmapQAV(cl_command_queue hQueue, cl_mem hSource, cl_mem hDest, cl_uint eFilter,
                                  const size_t* puArrayRegion, const size_t* puLevelRegion, cl_uint uNumEvents,
                                  const cl_event* phWaitList, cl_event* phEvent);
cl_int clCancelCommandsQAV(cl_uint uNumEvents, const cl_event* phEvents);
}
