// The answers of the clGet*Info entry points. The caller has validated the object; a query takes the object's mutex
// where its answer needs one.
#pragma once

#include "opencl/core/objects.h"

// The four arguments that end every query.
struct OCL_InfoQuery {
    cl_uint uName;
    size_t uSize;
    void* pvValue;
    size_t* puSizeOut;
};

cl_int OCL_GetInfo(const OCL_Context& sContext, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_CommandQueue& sQueue, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_Event& sEvent, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_Semaphore& sSemaphore, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_CommandBuffer& sBuffer, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_Sampler& sSampler, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(OCL_Program& sProgram, const OCL_InfoQuery& sQuery);
cl_int OCL_GetInfo(const OCL_Kernel& sKernel, const OCL_InfoQuery& sQuery);

cl_int OCL_GetProfilingInfo(const OCL_Event& sEvent, const OCL_InfoQuery& sQuery);
cl_int OCL_GetProgramBuildInfo(OCL_Program& sProgram, const OCL_InfoQuery& sQuery);
cl_int OCL_GetKernelArgInfo(const OCL_Kernel& sKernel, uint32_t uIndex, const OCL_InfoQuery& sQuery);
cl_int OCL_GetKernelWorkGroupInfo(const OCL_Kernel& sKernel, const OCL_InfoQuery& sQuery);
cl_int OCL_GetImageRequirementsInfo(const OCL_Context& sContext, cl_mem_flags uFlags, const cl_image_format* psFormat,
                                    const cl_image_desc* psDesc, const OCL_InfoQuery& sQuery);
