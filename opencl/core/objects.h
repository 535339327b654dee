// How API handles map to the driver's records. A handle type is an empty base of its record (`struct OCL_Event :
// _cl_event`), so a record's address converts to its handle by itself and FromHandle goes back.
#pragma once

#include "opencl/core/extensions.h"
#include "platform/services/debug.h"

struct _cl_icd_dispatch;
extern const _cl_icd_dispatch OCL_DispatchTable;

// The ICD loader finds the driver through the first word of every object. A record therefore has its handle type as
// first base, and no virtual function.
struct OCL_APIObject {
    const _cl_icd_dispatch* psDispatch = &OCL_DispatchTable;
};

#define NJ_DECLARE_HANDLE(Handle, RecordName)                                                                          \
    struct RecordName;                                                                                                 \
    struct Handle : OCL_APIObject {                                                                                    \
        using Record = RecordName;                                                                                     \
    }

NJ_DECLARE_HANDLE(_cl_platform_id, OCL_Platform);
NJ_DECLARE_HANDLE(_cl_device_id, OCL_Device);
NJ_DECLARE_HANDLE(_cl_context, OCL_Context);
NJ_DECLARE_HANDLE(_cl_command_queue, OCL_CommandQueue);
NJ_DECLARE_HANDLE(_cl_mem, OCL_MemObject);
NJ_DECLARE_HANDLE(_cl_sampler, OCL_Sampler);
NJ_DECLARE_HANDLE(_cl_program, OCL_Program);
NJ_DECLARE_HANDLE(_cl_kernel, OCL_Kernel);
NJ_DECLARE_HANDLE(_cl_event, OCL_Event);
NJ_DECLARE_HANDLE(_cl_semaphore_khr, OCL_Semaphore);
NJ_DECLARE_HANDLE(_cl_command_buffer_khr, OCL_CommandBuffer);

#undef NJ_DECLARE_HANDLE

// Reads nothing, so it is safe on any value; the result may be followed only once it has been validated.
template <typename Handle>
typename Handle::Record* FromHandle(Handle* hObject)
{
    return reinterpret_cast<typename Handle::Record*>(hObject);
}

// Writes a creator's status through its optional out-parameter.
inline void OCL_SetErrorCode(cl_int* piErrorCode, cl_int iStatus)
{
    if (piErrorCode)
        *piErrorCode = iStatus;
}

// `return OCL_Fail(piErrorCode, CL_INVALID_VALUE);` ends a creator.
inline decltype(nullptr) OCL_Fail(cl_int* piErrorCode, cl_int iStatus)
{
    OCL_SetErrorCode(piErrorCode, iStatus);
    return nullptr;
}

// Logs why a call fails, and answers its status.
inline cl_int OCL_Refuse(cl_int iStatus, const char* pszWhy, uint32_t uLine = __builtin_LINE())
{
    ZOLSRVDebugPrintf(DebugLevel::Error, "", uLine, "%s", pszWhy);
    return iStatus;
}
