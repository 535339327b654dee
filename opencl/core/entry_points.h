// The list of entry points. It declares each implementation, named QAV_ and the API name, and drives the exports, the
// dispatch table and the extension lookup. Callers from outside pass a guard that turns std::bad_alloc into
// CL_OUT_OF_HOST_MEMORY; inside the library the QAV_ functions call each other directly.
#pragma once

#include "opencl/core/objects.h"

// clang-format off
// Exported by name, and in the dispatch table.
#define NJ_CL_STANDARD_ENTRY_POINTS(X) \
    X(clGetPlatformIDs) X(clGetPlatformInfo) X(clGetExtensionFunctionAddress) \
    X(clGetExtensionFunctionAddressForPlatform) X(clUnloadCompiler) X(clUnloadPlatformCompiler) X(clGetDeviceIDs) \
    X(clGetDeviceInfo) X(clCreateSubDevices) X(clRetainDevice) X(clReleaseDevice) X(clCreateContext) \
    X(clCreateContextFromType) X(clRetainContext) X(clReleaseContext) X(clGetContextInfo) \
    X(clSetContextDestructorCallback) X(clGetMemObjectInfo) X(clGetImageInfo) X(clGetPipeInfo) X(clGetHostTimer) \
    X(clGetDeviceAndHostTimer) X(clSetProgramReleaseCallback) X(clSetKernelExecInfo) X(clCreateBuffer) \
    X(clCreateBufferWithProperties) X(clCreateSubBuffer) X(clCreateImage) X(clCreateImage2D) X(clCreateImage3D) \
    X(clCreateImageWithProperties) X(clCreatePipe) X(clRetainMemObject) X(clReleaseMemObject) \
    X(clGetSupportedImageFormats) X(clSetMemObjectDestructorCallback) X(clSVMAlloc) X(clSVMFree) \
    X(clEnqueueReadBuffer) X(clEnqueueWriteBuffer) X(clEnqueueCopyBuffer) X(clEnqueueReadBufferRect) \
    X(clEnqueueWriteBufferRect) X(clEnqueueCopyBufferRect) X(clEnqueueFillBuffer) X(clEnqueueReadImage) \
    X(clEnqueueWriteImage) X(clEnqueueCopyImage) X(clEnqueueCopyImageToBuffer) X(clEnqueueCopyBufferToImage) \
    X(clEnqueueFillImage) X(clEnqueueMapBuffer) X(clEnqueueMapImage) X(clEnqueueUnmapMemObject) \
    X(clEnqueueMigrateMemObjects) X(clEnqueueSVMFree) X(clEnqueueSVMMemcpy) X(clEnqueueSVMMemFill) \
    X(clEnqueueSVMMap) X(clEnqueueSVMUnmap) X(clEnqueueSVMMigrateMem) X(clCreateCommandQueue) \
    X(clCreateCommandQueueWithProperties) X(clRetainCommandQueue) X(clReleaseCommandQueue) \
    X(clGetCommandQueueInfo) X(clSetDefaultDeviceCommandQueue) X(clFlush) X(clFinish) X(clWaitForEvents) \
    X(clGetEventInfo) X(clGetEventProfilingInfo) X(clRetainEvent) X(clReleaseEvent) X(clCreateUserEvent) \
    X(clSetUserEventStatus) X(clSetEventCallback) X(clEnqueueMarker) X(clEnqueueMarkerWithWaitList) \
    X(clEnqueueBarrier) X(clEnqueueBarrierWithWaitList) X(clEnqueueWaitForEvents) X(clEnqueueNativeKernel) \
    X(clEnqueueNDRangeKernel) X(clEnqueueTask) X(clCreateProgramWithSource) X(clCreateProgramWithBinary) \
    X(clCreateProgramWithIL) X(clCreateProgramWithBuiltInKernels) X(clBuildProgram) X(clCompileProgram) \
    X(clLinkProgram) X(clRetainProgram) X(clReleaseProgram) X(clGetProgramInfo) X(clGetProgramBuildInfo) \
    X(clSetProgramSpecializationConstant) X(clCreateKernel) X(clCreateKernelsInProgram) X(clCloneKernel) \
    X(clRetainKernel) X(clReleaseKernel) X(clSetKernelArg) X(clSetKernelArgSVMPointer) X(clGetKernelInfo) \
    X(clGetKernelWorkGroupInfo) X(clGetKernelArgInfo) X(clGetKernelSubGroupInfo) X(clCreateSampler) \
    X(clCreateSamplerWithProperties) X(clRetainSampler) X(clReleaseSampler) X(clGetSamplerInfo)

// In the dispatch table only.
#define NJ_CL_DISPATCH_ONLY_ENTRY_POINTS(X) \
    X(clSetCommandQueueProperty)

// In the dispatch table, and found by the extension lookup.
#define NJ_CL_DISPATCHED_EXTENSION_ENTRY_POINTS(X) \
    X(clCreateFromEGLImageKHR) X(clEnqueueAcquireEGLObjectsKHR) X(clEnqueueReleaseEGLObjectsKHR) \
    X(clGetKernelSubGroupInfoKHR)

// Found by the extension lookup only.
#define NJ_CL_EXTENSION_ENTRY_POINTS(X) \
    X(clImportMemoryARM) X(clEnqueueAcquireExternalMemObjectsKHR) X(clEnqueueReleaseExternalMemObjectsKHR) \
    X(clGetMemHandleForTypeKHR) X(clEnqueueGenerateMipmapQAV) X(clCreateSemaphoreWithPropertiesKHR) \
    X(clGetSemaphoreHandleForTypeKHR) X(clEnqueueWaitSemaphoresKHR) X(clEnqueueSignalSemaphoresKHR) \
    X(clGetSemaphoreInfoKHR) X(clReleaseSemaphoreKHR) X(clRetainSemaphoreKHR) \
    X(clGetKernelSuggestedLocalWorkSizeKHR) X(clGetImageRequirementsInfoEXT) X(clCreateCommandBufferKHR) \
    X(clGetCommandBufferInfoKHR) X(clRetainCommandBufferKHR) X(clReleaseCommandBufferKHR) \
    X(clCommandNDRangeKernelKHR) X(clFinalizeCommandBufferKHR) X(clEnqueueCommandBufferKHR) \
    X(clCommandBarrierWithWaitListKHR) X(clCommandCopyBufferKHR) X(clCommandCopyBufferRectKHR) \
    X(clCommandCopyImageKHR) X(clCommandCopyBufferToImageKHR) X(clCommandCopyImageToBufferKHR) \
    X(clCommandFillImageKHR) X(clCommandFillBufferKHR) X(clCancelCommandsQAV)
// clang-format on

#define NJ_DECLARE_IMPLEMENTATION(name) decltype(name) QAV_##name;
// decltype of an API function is its function type, so X(clFlush) becomes a declaration of
// QAV_clFlush with exactly the signature that the Khronos header gives clFlush. A name can
// therefore be listed only if the headers declare it. Each listed name also needs a definition,
// because the dispatch table, the extension lookup or the exports refer to it through its guard. A
// definition with different parameters would be a separate overload, and the declared function
// would be missing at link time. The list that holds a name decides how applications reach it:
// clSetCommandQueueProperty, for example, is neither exported nor found by the extension lookup.
NJ_CL_STANDARD_ENTRY_POINTS(NJ_DECLARE_IMPLEMENTATION)
NJ_CL_DISPATCH_ONLY_ENTRY_POINTS(NJ_DECLARE_IMPLEMENTATION)
NJ_CL_DISPATCHED_EXTENSION_ENTRY_POINTS(NJ_DECLARE_IMPLEMENTATION)
NJ_CL_EXTENSION_ENTRY_POINTS(NJ_DECLARE_IMPLEMENTATION)
#undef NJ_DECLARE_IMPLEMENTATION
