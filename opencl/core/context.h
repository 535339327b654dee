// Contexts. A context's objects hold no reference on it: it is freed, on the deferred-free task context, only once its
// registries and its queue list are empty. Each container has its own mutex, taken inside that of the context list.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "opencl/commands/sync_object.h"
#include "opencl/core/global_context.h"
#include "opencl/core/map.h"

struct OCL_SVMAllocation;

using OCL_ContextNotifyFunction = void(CL_CALLBACK*)(const char* pszError, const void* pvInfo, size_t uInfoSize,
                                                     void* pvUserData);

template <typename Handle>
struct OCL_DestructorCallback {
    void(CL_CALLBACK* pfnNotify)(Handle hObject, void* pvUserData);
    void* pvUserData;
};

struct OCL_Context : _cl_context {
    OCL_Context();
    ~OCL_Context();

    OCL_RefCount sRefCount;
    OCL_Device* psDevice = nullptr;                 // a platform has one device, and so has a context
    std::vector<cl_context_properties> aProperties; // with the terminator; just that when none were given
    OCL_ContextNotifyFunction pfnNotify = nullptr;
    void* pvNotifyData = nullptr;

    OCL_ObjectRegistry<OCL_MemObject> sMemObjects;
    OCL_Map<OCL_MemObject> sMappedBuffers; // by CPU address, for OCL_FindMappedMemObject
    OCL_Map<OCL_SVMAllocation> sSVMAllocations;
    OCL_List<OCL_CommandQueue*> sCommandQueues;
    OCL_ObjectRegistry<OCL_Sampler> sSamplers;
    OCL_ObjectRegistry<OCL_Program> sPrograms;
    OCL_ObjectRegistry<OCL_Kernel> sKernels; // those with a handle; each also keeps its program registered
    OCL_ObjectRegistry<OCL_Event> sUserEvents;
    OCL_ObjectRegistry<OCL_Event> sReturnedEvents;
    OCL_ObjectRegistry<OCL_Semaphore> sSemaphores;
    OCL_ObjectRegistry<OCL_CommandBuffer> sCommandBuffers; // each keeps its queue, and so the context
    OCL_SyncObjectPool sSyncObjects;
    OCL_List<OCL_DestructorCallback<cl_context>> sDestructorCallbacks; // newest first

    std::atomic<OCL_CommandQueue*> psDefaultDeviceQueue = nullptr;
    OCL_TaskContext sTaskContext;
    std::atomic<bool> bReleased = false; // the last release has begun

    // No context property sets these yet.
    bool bHighPriority = false;
    bool bDetailedFaults = false;
};

bool OCL_IsContextValid(cl_context hContext);

// Looks an object up in one registry of every context: OCL_FindInContexts(&OCL_Context::sPrograms, FromHandle(h)).
template <typename T>
OCL_Registration OCL_FindInContexts(OCL_ObjectRegistry<T> OCL_Context::*pRegistry, T* psObject)
{
    OCL_Registration eFound = OCL_Registration::Absent;
    if (OCL_GlobalContext* gc = OCL_GetGlobalContext()) {
        gc->sContexts.AnyOf([&](const OCL_Context* psContext) {
            eFound = (psContext->*pRegistry).Find(psObject);
            return eFound != OCL_Registration::Absent;
        });
    }
    return eFound;
}
