// The entry points that enqueue a read, write, copy or fill. Each only names its check and its command type.

#include "opencl/memory/transfer_enqueue.h"

namespace {

// Picks the log text for a bad queue handle; the returned code is the same for each type. Buffer
// copies, plain and rectangular, log the capitalised wording, plain buffer reads and writes log
// nothing, and the remaining types log the lower-case wording. So CL_COMMAND_READ_BUFFER_RECT is
// logged although CL_COMMAND_READ_BUFFER is not.
cl_int RefuseQueue(cl_command_type eType)
{
    if (eType == CL_COMMAND_COPY_BUFFER || eType == CL_COMMAND_COPY_BUFFER_RECT)
        NJ_ERROR("Invalid Command Queue");
    else if (eType != CL_COMMAND_READ_BUFFER && eType != CL_COMMAND_WRITE_BUFFER)
        NJ_ERROR("Invalid command queue");
    return CL_INVALID_COMMAND_QUEUE;
}

// The check describes the transfer, and has validated the wait list when it passes.
template <typename Check>
cl_int Enqueue(TraceId eTraceId, cl_command_type eType, const OCL_EnqueueArgs& sArgs, Check check)
{
    // Built before the first test, so a call that is refused is traced as well, and it lives until
    // the function returns.
    const APITrace trace(eTraceId);
    // This test has to come first: the checks passed in ask sArgs for its context, and they should
    // not run for a handle that has been refused.
    if (!OCL_IsCommandQueueValid(sArgs.hQueue))
        return RefuseQueue(eType);
    // The check fills this in by reference. It is read again just when the check returned
    // CL_SUCCESS, so a check may leave it half filled on failure.
    OCL_CopyRegion sRegion;
    // CL_SUCCESS is 0, so any other code goes back to the caller unchanged and nothing is
    // enqueued.
    if (const cl_int err = check(sRegion))
        return err;
    return OCL_EnqueueTransfer(sArgs, eType, sRegion);
}

// Wraps a check that knows nothing of wait lists, so that it meets the rule Enqueue relies on.
// Entry points whose validator takes the wait-list check as an argument call Enqueue directly
// instead; using this wrapper for them would run that check twice.
template <typename Check>
cl_int EnqueueCheckingWaitListLast(TraceId eTraceId, cl_command_type eType, const OCL_EnqueueArgs& sArgs, Check check)
{
    // Capturing by reference is enough here, because Enqueue calls the lambda before it returns
    // and does not keep it.
    return Enqueue(eTraceId, eType, sArgs, [&](OCL_CopyRegion& sRegion) {
        const cl_int err = check(sRegion);
        // The transfer's own error wins. A call with both a bad offset and a bad wait list reports
        // the offset, and the wait list is not looked at.
        return err ? err : sArgs.CheckWaitList();
    });
}

} // namespace

// Buffer read. The command type and HostAccess::Read have to agree, since the type selects the
// kind of command while the access value tells the validator which way the bytes go.
cl_int QAV_clEnqueueReadBuffer(cl_command_queue hQueue, cl_mem hBuffer, cl_bool bBlocking, size_t uOffset, size_t uSize,
                               void* pvHost, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    // The event count and pointer are stored together and not examined here; CheckWaitList looks
    // at them after the transfer itself has passed.
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueReadBuffer, CL_COMMAND_READ_BUFFER, sArgs, [&](OCL_CopyRegion& sRegion) {
            // Read is meant from the host's side: the buffer becomes the source of the region and
            // pvHost its destination, which is how the executors take the region apart again.
            return OCL_ValidateBufferReadWrite(sArgs.Context(), hBuffer, HostAccess::Read, uOffset, uSize, pvHost,
                                               sRegion);
        });
}

// Buffer write, the mirror of the read. It shares the validator, and HostAccess::Write turns the
// region round so that pvHost is the source.
cl_int QAV_clEnqueueWriteBuffer(cl_command_queue hQueue, cl_mem hBuffer, cl_bool bBlocking, size_t uOffset,
                                size_t uSize, const void* pvHost, cl_uint uNumEvents, const cl_event* phWaitList,
                                cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueWriteBuffer, CL_COMMAND_WRITE_BUFFER, sArgs, [&](OCL_CopyRegion& sRegion) {
            return OCL_ValidateBufferReadWrite(sArgs.Context(), hBuffer, HostAccess::Write, uOffset, uSize, pvHost,
                                               sRegion);
        });
}

// Rectangular read. One region serves both sides, while each side has an origin and pitches of its
// own.
cl_int QAV_clEnqueueReadBufferRect(cl_command_queue hQueue, cl_mem hBuffer, cl_bool bBlocking,
                                   const size_t* puBufferOrigin, const size_t* puHostOrigin, const size_t* puRegion,
                                   size_t uBufferRowPitch, size_t uBufferSlicePitch, size_t uHostRowPitch,
                                   size_t uHostSlicePitch, void* pvHost, cl_uint uNumEvents, const cl_event* phWaitList,
                                   cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueReadBufferRect, CL_COMMAND_READ_BUFFER_RECT, sArgs, [&](OCL_CopyRegion& sRegion) {
            // Each braced group is origin, row pitch, slice pitch, with the buffer's group before
            // the host's. Both groups have the same shape, so the compiler would not notice if
            // they were exchanged.
            return OCL_ValidateBufferRect(sArgs.Context(), hBuffer, HostAccess::Read,
                                          {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch},
                                          {puHostOrigin, uHostRowPitch, uHostSlicePitch}, puRegion, pvHost, sRegion);
        });
}

// Rectangular write. It keeps the argument order of the rectangular read, buffer group first,
// although the data now flows from host to buffer.
cl_int QAV_clEnqueueWriteBufferRect(cl_command_queue hQueue, cl_mem hBuffer, cl_bool bBlocking,
                                    const size_t* puBufferOrigin, const size_t* puHostOrigin, const size_t* puRegion,
                                    size_t uBufferRowPitch, size_t uBufferSlicePitch, size_t uHostRowPitch,
                                    size_t uHostSlicePitch, const void* pvHost, cl_uint uNumEvents,
                                    const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueWriteBufferRect, CL_COMMAND_WRITE_BUFFER_RECT, sArgs, [&](OCL_CopyRegion& sRegion) {
            return OCL_ValidateBufferRect(sArgs.Context(), hBuffer, HostAccess::Write,
                                          {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch},
                                          {puHostOrigin, uHostRowPitch, uHostSlicePitch}, puRegion, pvHost, sRegion);
        });
}

// Buffer-to-buffer copy. There is no host pointer and no blocking argument, so sArgs is built
// without the blocking flag, as in the other copies and the fills.
cl_int QAV_clEnqueueCopyBuffer(cl_command_queue hQueue, cl_mem hSource, cl_mem hDest, size_t uSourceOffset,
                               size_t uDestOffset, size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList,
                               cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueCopyBuffer, CL_COMMAND_COPY_BUFFER, sArgs, [&](OCL_CopyRegion& sRegion) {
            // Both handles come first and then both offsets, source before destination in each
            // pair. The offsets are plain size_t values, so a swap would compile and copy from the
            // wrong place.
            return OCL_CheckCopyBuffer(sArgs.Context(), hSource, hDest, uSourceOffset, uDestOffset, uSize, sRegion);
        });
}

// Rectangular copy between buffers. Its groups are source and then destination, where the
// rectangular reads and writes have buffer and then host.
cl_int QAV_clEnqueueCopyBufferRect(cl_command_queue hQueue, cl_mem hSource, cl_mem hDest, const size_t* puSourceOrigin,
                                   const size_t* puDestOrigin, const size_t* puRegion, size_t uSourceRowPitch,
                                   size_t uSourceSlicePitch, size_t uDestRowPitch, size_t uDestSlicePitch,
                                   cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueCopyBufferRect, CL_COMMAND_COPY_BUFFER_RECT, sArgs, [&](OCL_CopyRegion& sRegion) {
            return OCL_CheckCopyBufferRect(sArgs.Context(), hSource, hDest,
                                           {puSourceOrigin, uSourceRowPitch, uSourceSlicePitch},
                                           {puDestOrigin, uDestRowPitch, uDestSlicePitch}, puRegion, sRegion);
        });
}

// Buffer fill. The caller's pattern pointer goes to the check alone; the code that later builds
// fill operations reads the pattern and its size from the region.
cl_int QAV_clEnqueueFillBuffer(cl_command_queue hQueue, cl_mem hBuffer, const void* pvPattern, size_t uPatternSize,
                               size_t uOffset, size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList,
                               cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueFillBuffer, CL_COMMAND_FILL_BUFFER, sArgs, [&](OCL_CopyRegion& sRegion) {
            return OCL_CheckFillBuffer(sArgs.Context(), hBuffer, pvPattern, uPatternSize, uOffset, uSize, sRegion);
        });
}

// Image read. It calls Enqueue directly and hands the wait-list check to the validator, which
// therefore decides where that check falls among its own. Enqueue does not repeat it, so a
// validator that dropped the argument would let a bad wait list through.
cl_int QAV_clEnqueueReadImage(cl_command_queue hQueue, cl_mem hImage, cl_bool bBlocking, const size_t* puOrigin,
                              const size_t* puRegion, size_t uRowPitch, size_t uSlicePitch, void* pvHost,
                              cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return Enqueue(TraceId::EnqueueReadImage, CL_COMMAND_READ_IMAGE, sArgs, [&](OCL_CopyRegion& sRegion) {
        return OCL_ValidateImageReadWrite(sArgs.Context(), hImage, HostAccess::Read, {puOrigin, uRowPitch, uSlicePitch},
                                          puRegion, pvHost, sRegion, sArgs.WaitListCheck());
    });
}

// Image write, with the same validator as the image read. The row and slice pitch describe the
// host memory, yet they travel in one group with the image origin.
cl_int QAV_clEnqueueWriteImage(cl_command_queue hQueue, cl_mem hImage, cl_bool bBlocking, const size_t* puOrigin,
                               const size_t* puRegion, size_t uRowPitch, size_t uSlicePitch, const void* pvHost,
                               cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    return Enqueue(TraceId::EnqueueWriteImage, CL_COMMAND_WRITE_IMAGE, sArgs, [&](OCL_CopyRegion& sRegion) {
        return OCL_ValidateImageReadWrite(sArgs.Context(), hImage, HostAccess::Write,
                                          {puOrigin, uRowPitch, uSlicePitch}, puRegion, pvHost, sRegion,
                                          sArgs.WaitListCheck());
    });
}

// Image-to-image copy. Neither side takes a pitch from the caller, so the bare origins are passed
// where the other rectangular calls pass groups.
cl_int QAV_clEnqueueCopyImage(cl_command_queue hQueue, cl_mem hSource, cl_mem hDest, const size_t* puSourceOrigin,
                              const size_t* puDestOrigin, const size_t* puRegion, cl_uint uNumEvents,
                              const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return Enqueue(TraceId::EnqueueCopyImage, CL_COMMAND_COPY_IMAGE, sArgs, [&](OCL_CopyRegion& sRegion) {
        return OCL_CheckCopyImage(sArgs.Context(), hSource, hDest, puSourceOrigin, puDestOrigin, puRegion, sRegion,
                                  sArgs.WaitListCheck());
    });
}

// Image to buffer. Origin and region are the image's; the buffer side is described by a single
// byte offset.
cl_int QAV_clEnqueueCopyImageToBuffer(cl_command_queue hQueue, cl_mem hImage, cl_mem hBuffer, const size_t* puOrigin,
                                      const size_t* puRegion, size_t uBufferOffset, cl_uint uNumEvents,
                                      const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return Enqueue(TraceId::EnqueueCopyImageToBuffer, CL_COMMAND_COPY_IMAGE_TO_BUFFER, sArgs,
                   [&](OCL_CopyRegion& sRegion) {
                       return OCL_CheckCopyImageToBuffer(sArgs.Context(), hImage, hBuffer, puOrigin, puRegion,
                                                         uBufferOffset, sRegion, sArgs.WaitListCheck());
                   });
}

// The opposite direction. Handles and positions change places together, so the buffer and its
// offset now come before the image and its origin.
cl_int QAV_clEnqueueCopyBufferToImage(cl_command_queue hQueue, cl_mem hBuffer, cl_mem hImage, size_t uBufferOffset,
                                      const size_t* puOrigin, const size_t* puRegion, cl_uint uNumEvents,
                                      const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return Enqueue(TraceId::EnqueueCopyBufferToImage, CL_COMMAND_COPY_BUFFER_TO_IMAGE, sArgs,
                   [&](OCL_CopyRegion& sRegion) {
                       return OCL_CheckCopyBufferToImage(sArgs.Context(), hBuffer, hImage, uBufferOffset, puOrigin,
                                                         puRegion, sRegion, sArgs.WaitListCheck());
                   });
}

// Image fill. Unlike the other image entry points it uses the wrapper, because its check takes no
// wait-list argument.
cl_int QAV_clEnqueueFillImage(cl_command_queue hQueue, cl_mem hImage, const void* pvColour, const size_t* puOrigin,
                              const size_t* puRegion, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    return EnqueueCheckingWaitListLast(
        TraceId::EnqueueFillImage, CL_COMMAND_FILL_IMAGE, sArgs, [&](OCL_CopyRegion& sRegion) {
            return OCL_CheckFillImage(sArgs.Context(), hImage, pvColour, puOrigin, puRegion, sRegion);
        });
}
