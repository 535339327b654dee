// What a new kernel keeps in device memory. Each step logs its failure and leaves what it made to the kernel's
// destructor.
#pragma once

#include "opencl/programs/kernel.h"

// For memory that the CPU fills once and the GPU reads.
inline constexpr cl_mem_flags kKernelDataFlags = CL_MEM_READ_ONLY | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV;

cl_int OCL_CreateKernelLaunchBuffers(OCL_Kernel& sKernel);
cl_int OCL_PlaceKernelCode(OCL_Kernel& sKernel);
cl_int OCL_WriteKernelPDSProgram(OCL_Kernel& sKernel);
cl_int OCL_CreateKernelSpilledConstants(OCL_Kernel& sKernel);
cl_int OCL_CreateKernelConstants(OCL_Kernel& sKernel);
cl_int OCL_CreateChildKernelControlStream(OCL_Kernel& sKernel);
