// Copies between an image and its twiddled shadow, which kernels use in its place. The image's bits say, for each
// level, which of the two is newer.
#pragma once

#include "opencl/memory/transfer_checks.h"

using OCL_ImplicitCopies = std::vector<OCL_Ref<OCL_Event>>;

// Before a kernel: enqueues a copy into the shadow for each level that is newer in the image, and sets its bit. The
// kernel must wait for the events that are added to aCopies.
cl_int OCL_EnqueueCopiesToShadow(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, OCL_WaitListArgs sWaitList,
                                 OCL_ImplicitCopies& aCopies);

// The reverse for the levels in the mask, before a transfer uses the image itself.
cl_int OCL_EnqueueImplicitImageCopy(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies);

// The same two at once and on the CPU, for command buffers.
cl_int OCL_CopyToShadowNow(const OCL_CommandQueue& sQueue, OCL_MemObject& sImage);
cl_int OCL_CopyFromShadowNow(const OCL_CommandQueue& sQueue, OCL_MemObject& sImage);
