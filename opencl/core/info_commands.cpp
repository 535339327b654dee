// The answers about contexts, queues, events, semaphores and command buffers.
#include "opencl/commands/command_buffer.h"
#include "opencl/commands/semaphore.h"
#include "opencl/core/context.h"
#include "opencl/core/info_reply.h"

#include <algorithm>

namespace {

// A semaphore with no fence counts as unsignalled. Otherwise the oldest fence is waited for, for
// one step of kFenceWaitStepMs, so a payload query can block that long. The local shared pointer
// holds the fence during the wait.
bool IsSignalled(const OCL_Semaphore& sSemaphore)
{
    const OCL_SharedFence psFence = OCL_GetOldestSemaphoreFence(sSemaphore);
    return psFence && OCL_WaitForFence(*psFence, kFenceWaitStepMs);
}

// Unlike every other answer, this one is cut to fit.
cl_int CopyWhatFits(std::span<const std::byte> bytes, const OCL_InfoQuery& sQuery)
{
    // With 24 bytes to give and room for 8, the first 8 are copied, 24 is reported as the size and
    // the call still succeeds. A null pvValue asks for the size alone.
    if (sQuery.pvValue)
        std::copy_n(bytes.begin(), std::min(bytes.size(), sQuery.uSize), static_cast<std::byte*>(sQuery.pvValue));
    if (sQuery.puSizeOut)
        *sQuery.puSizeOut = bytes.size();
    return CL_SUCCESS;
}

} // namespace

cl_int OCL_GetInfo(const OCL_Context& sContext, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_CONTEXT_REFERENCE_COUNT: return reply.Value<cl_uint>(sContext.sRefCount.Get());
    case CL_CONTEXT_DEVICES: return reply.Value<cl_device_id>(sContext.psDevice);
    case CL_CONTEXT_PROPERTIES: return reply.Array(sContext.aProperties);
    // A context holds a single psDevice, so this count and the one handle given for
    // CL_CONTEXT_DEVICES must change together.
    case CL_CONTEXT_NUM_DEVICES: return reply.Value<cl_uint>(1);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(const OCL_CommandQueue& sQueue, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_QUEUE_CONTEXT: return reply.Value<cl_context>(sQueue.psContext);
    case CL_QUEUE_DEVICE: return reply.Value<cl_device_id>(sQueue.psDevice);
    case CL_QUEUE_REFERENCE_COUNT: return reply.Value<cl_uint>(sQueue.sRefCount.Get());
    case CL_QUEUE_PROPERTIES: return reply.Value<cl_command_queue_properties>(sQueue.uProperties);
    // Only device queues have a size; for a host queue the name is refused with an error about the
    // queue, not about the name.
    case CL_QUEUE_SIZE: return sQueue.IsHostQueue() ? CL_INVALID_COMMAND_QUEUE : reply.Value<cl_uint>(sQueue.uSize);
    // The default queue can be replaced while this runs, so the atomic is loaded once and the
    // answer is a snapshot.
    case CL_QUEUE_DEVICE_DEFAULT: return reply.Value<cl_command_queue>(sQueue.psContext->psDefaultDeviceQueue.load());
    case CL_QUEUE_PROPERTIES_ARRAY: return reply.Array(sQueue.auPropertyList);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(const OCL_Event& sEvent, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_EVENT_COMMAND_QUEUE: return reply.Value<cl_command_queue>(sEvent.psCommand->psQueue);
    case CL_EVENT_COMMAND_TYPE: return reply.Value<cl_command_type>(sEvent.psCommand->eType);
    case CL_EVENT_REFERENCE_COUNT: return reply.Value<cl_uint>(sEvent.sRefCount.Get());
    // Signed, because OpenCL reports a command that ended abnormally as a negative status.
    case CL_EVENT_COMMAND_EXECUTION_STATUS: return reply.Value<cl_int>(sEvent.Status());
    case CL_EVENT_CONTEXT: return reply.Value<cl_context>(sEvent.psContext);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetProfilingInfo(const OCL_Event& sEvent, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    // The execution states serve as indices, and they count down as a command advances: CL_QUEUED
    // is 3, CL_SUBMITTED 2, CL_RUNNING 1 and CL_COMPLETE 0. The stored time is returned without a
    // look at the event's status.
    case CL_PROFILING_COMMAND_QUEUED: return reply.Value<cl_ulong>(sEvent.auTimes[CL_QUEUED]);
    case CL_PROFILING_COMMAND_SUBMIT: return reply.Value<cl_ulong>(sEvent.auTimes[CL_SUBMITTED]);
    case CL_PROFILING_COMMAND_START: return reply.Value<cl_ulong>(sEvent.auTimes[CL_RUNNING]);
    case CL_PROFILING_COMMAND_END:
    // The end of a command and its completion, which OpenCL extends to child commands, share one
    // time stamp.
    case CL_PROFILING_COMMAND_COMPLETE: return reply.Value<cl_ulong>(sEvent.auTimes[CL_COMPLETE]);
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(const OCL_Semaphore& sSemaphore, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    case CL_SEMAPHORE_CONTEXT_KHR: return reply.Value<cl_context>(sSemaphore.psContext);
    case CL_SEMAPHORE_REFERENCE_COUNT_KHR: return reply.Value<cl_uint>(sSemaphore.sRefCount.Get());
    case CL_SEMAPHORE_PROPERTIES_KHR: return reply.Array(sSemaphore.auProperties);
    // The boolean becomes the payload of a binary semaphore, 1 when signalled and 0 when not.
    case CL_SEMAPHORE_PAYLOAD_KHR: return reply.Value<cl_semaphore_payload_khr>(IsSignalled(sSemaphore));
    case CL_SEMAPHORE_TYPE_KHR:
    case CL_DEVICE_SEMAPHORE_TYPES_KHR: return reply.Value<cl_semaphore_type_khr>(CL_SEMAPHORE_TYPE_BINARY_KHR);
    case CL_SEMAPHORE_IMPORT_HANDLE_QAV: return reply.Value<uint64_t>(sSemaphore.uHandleType);
    case CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR: {
        constexpr cl_external_semaphore_handle_type_khr kTypes[] = {CL_SEMAPHORE_HANDLE_SYNC_FD_KHR};
        // A semaphore that cannot be exported answers with an empty list, not with an error.
        return reply.Array(std::span(kTypes).first(sSemaphore.bExportable ? 1 : 0));
    }
    case CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR:
    case CL_DEVICE_HANDLE_LIST_KHR: {
        // One made for every device of its context is associated with each of them.
        const cl_device_id ahContextDevices[] = {sSemaphore.psContext->psDevice};
        // The list given at creation wins; only an empty one falls back to the context's single
        // device.
        return sSemaphore.ahDevices.empty() ? reply.Array(ahContextDevices) : reply.Array(sSemaphore.ahDevices);
    }
    default: return CL_INVALID_VALUE;
    }
}

cl_int OCL_GetInfo(const OCL_CommandBuffer& sBuffer, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    // A command buffer records for one queue, so the list of queues is a single handle, and the
    // count below is fixed to match.
    case CL_COMMAND_BUFFER_QUEUES_KHR: return reply.Value<cl_command_queue>(sBuffer.psQueue.Get());
    case CL_COMMAND_BUFFER_NUM_QUEUES_KHR: return reply.Value<cl_uint>(1);
    case CL_COMMAND_BUFFER_REFERENCE_COUNT_KHR: return reply.Value<cl_uint>(sBuffer.sRefCount.Get());
    case CL_COMMAND_BUFFER_STATE_KHR: return reply.Value<cl_command_buffer_state_khr>(sBuffer.eState);
    case CL_COMMAND_BUFFER_PROPERTIES_ARRAY_KHR:
        // The stored list is passed as raw bytes, so a buffer too small for it may receive a
        // property cut in the middle.
        return CopyWhatFits(std::as_bytes(std::span(sBuffer.auProperties)), sQuery);
    default: return CL_INVALID_VALUE;
    }
}
