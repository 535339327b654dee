// Kernel launches on a command queue.
#include "opencl/commands/enqueue.h"
#include "opencl/commands/ndrange_checks.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/shadow_image.h"
#include "opencl/programs/launch_setup.h"

namespace {

cl_int FillLaunch(OCL_Command& sCommand, OCL_Kernel& sKernel, const OCL_CheckedRange& sRange)
{
    // The payload is created inside the command and filled in place, so everything the setup
    // stores there stays with the command until the worker runs it.
    auto& sLaunch = sCommand.CreatePayload<OCL_NDRangePayload>();
    sCommand.bGPUCommand = true;
    // An empty range is no error: it still goes through the setup and is submitted, so its event
    // and its place in the queue work as for any launch. The flag has to be set before the setup
    // below.
    if (sRange.IsEmpty() || OCL_KernelHasNoGPUWork(sKernel))
        sKernel.bVariantsOff = true;

    if (const cl_int err =
            OCL_SetupNDRangeKernel(&sCommand, nullptr, sLaunch, sKernel, sRange.Range(), sRange.LocalMemoryDwords()))
        return err;
    // The job id exists only once the setup has succeeded.
    sCommand.uJobId = sLaunch.uJobId;
    // The writes are kept in the launch's own payload and are announced before the command is
    // submitted.
    OCL_AnnounceLaunchWrites(sLaunch, sLaunch.asPendingWrites);
    return CL_SUCCESS;
}

cl_int EnqueueLaunch(OCL_CommandQueue& sQueue, OCL_Kernel& sKernel, const OCL_CheckedRange& sRange,
                     OCL_WaitListArgs sWaitList, cl_event* phEvent)
{
    // The copies are enqueued ahead of the launch, as commands of their own with the same wait
    // list, so they too start only after the events that the caller named.
    OCL_ImplicitCopies aCopies;
    if (const cl_int err = OCL_EnqueueArgumentCopies(sQueue, sKernel.argValues, sWaitList, aCopies))
        return err;

    OCL_Enqueue enqueue;
    if (const cl_int err =
            OCL_SetupEventsAndCommandQueues(enqueue, sQueue, CL_COMMAND_NDRANGE_KERNEL, OCL_ExecuteNDRangeCommand,
                                            {sWaitList.phEvents, sWaitList.uCount})) {
        NJ_ERROR("Failed setup of events and command queues.");
        return err;
    }
    // The caller's wait list does not contain the copies, so the launch is made to depend on each
    // of them here. Without this it could read an image or its shadow before the copy is done.
    for (const OCL_EventRef& copy : aCopies)
        OCL_AddMemObjectDependency(*copy->psCommand, *enqueue);
    if (const cl_int err = FillLaunch(*enqueue, sKernel, sRange))
        return err;

    // The trace starts this late because it carries the job id, which FillLaunch provides.
    const APITrace trace(TraceId::EnqueueNDRangeKernel, {sQueue.psDevice, enqueue->uJobId});
    // The limit needs the total of work-groups, which is known only from the filled payload. A
    // refused launch returns before Submit.
    if (const cl_int err = OCL_CheckSpillLimit(enqueue->Payload<OCL_NDRangePayload>()))
        return err;
    return enqueue.Submit(phEvent);
}

} // namespace

// A kernel sees an image with a shadow through the shadow, and any other object as its bytes are.
cl_int OCL_EnqueueArgumentCopies(OCL_CommandQueue& sQueue, std::span<const OCL_KernelArgValue> args,
                                 OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies)
{
    for (const OCL_KernelArgValue& sValue : args) {
        // A null argument has no object to bring up to date, and a plain value leaves the pointer
        // null; both are skipped.
        OCL_MemObject* psObject = sValue.bNull ? nullptr : sValue.psMemObject;
        cl_int err = CL_SUCCESS;
        // The two directions exclude each other for one argument: an image with a shadow is copied
        // into it, while for any other object the copies come out of shadows, at every level.
        if (psObject && psObject->IsImage() && psObject->psImage->psShadow)
            err = OCL_EnqueueCopiesToShadow(sQueue, *psObject, sWaitList, aCopies);
        else if (psObject)
            err = OCL_EnqueueCopiesFromShadows(sQueue, *psObject, kEveryImageLevel, sWaitList, aCopies);
        if (err)
            return err;
    }
    return CL_SUCCESS;
}

cl_int QAV_clEnqueueNDRangeKernel(cl_command_queue hQueue, cl_kernel hKernel, cl_uint uDimensions,
                                  const size_t* puOffsets, const size_t* puGlobalSizes, const size_t* puLocalSizes,
                                  cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    if (!OCL_GetGlobalContext())
        return CL_OUT_OF_RESOURCES;
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!OCL_IsKernelValid(FromHandle(hKernel)))
        return CL_INVALID_KERNEL;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    OCL_Kernel& sKernel = *FromHandle(hKernel);
    // Kernels are launched from the host only on a host queue; a valid device queue gets the same
    // error as an invalid handle.
    if (!sQueue.IsHostQueue())
        return CL_INVALID_COMMAND_QUEUE;

    // The range takes the global sizes before the offsets, unlike the parameters of this call. The
    // object stays in this frame until EnqueueLaunch returns, as its sizes may point into it.
    OCL_CheckedRange sRange({uDimensions, puGlobalSizes, puOffsets, puLocalSizes});
    if (const cl_int err = sRange.Check(sQueue, sKernel))
        return err;
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, phWaitList, uNumEvents)) {
        NJ_ERROR("Failed validation of enqueue wait list.");
        return err;
    }
    // A kernel that enqueues others on the device needs the context's default device queue to put
    // them on.
    if (sKernel.bParent && !sQueue.psContext->psDefaultDeviceQueue)
        return CL_OUT_OF_RESOURCES;
    return EnqueueLaunch(sQueue, sKernel, sRange, {uNumEvents, phWaitList}, phEvent);
}

cl_int QAV_clEnqueueTask(cl_command_queue hQueue, cl_kernel hKernel, cl_uint uNumEvents, const cl_event* phWaitList,
                         cl_event* phEvent)
{
    // A task is a launch in one dimension with one work-item in one group, so all checks of the
    // range apply to it too.
    constexpr size_t kOneItem = 1;
    const cl_int err =
        QAV_clEnqueueNDRangeKernel(hQueue, hKernel, 1, nullptr, &kOneItem, &kOneItem, uNumEvents, phWaitList, phEvent);
    if (err == CL_SUCCESS && phEvent)
        FromHandle(*phEvent)->psCommand->eType = CL_COMMAND_TASK;
    return err;
}
