// Copies between an image and its shadow, the copy that kernels use in its place. The image's bits say, for each level,
// which of the two is newer.
#pragma once

#include "opencl/memory/transfer_checks.h"

using OCL_ImplicitCopies = std::vector<OCL_Ref<OCL_Event>>;

// A level mask that takes every level an image has.
inline constexpr uint32_t kEveryImageLevel = UINT32_MAX;

// Images made from one buffer share its bytes, so a use of those bytes first brings back every newer shadow on them.
// The functions that enqueue copies add their events to aCopies, which the command that follows must wait for.

// Before a kernel uses an image through its shadow: enqueues the copies back from the other shadows on its bytes, and
// then a copy into its own shadow for each level that is newer in the image, and sets that level's bit.
cl_int OCL_EnqueueCopiesToShadow(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, OCL_WaitListArgs sWaitList,
                                 OCL_ImplicitCopies& aCopies);

// Before a command uses the bytes of a buffer or an image: enqueues the copies back from every shadow on them, of
// an image itself only for the levels in the mask.
cl_int OCL_EnqueueCopiesFromShadows(OCL_CommandQueue& sQueue, OCL_MemObject& sObject, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies);

// The copies back from one image's shadow, for the levels in the mask.
cl_int OCL_EnqueueImplicitImageCopy(OCL_CommandQueue& sQueue, OCL_MemObject& sImage, uint32_t uLevelMask,
                                    OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies);

enum class OCL_ShadowCopy { ToShadow, FromShadow };

// The copy of one level between an image and its shadow.
OCL_CopyRegion OCL_GetShadowCopyRegion(OCL_MemObject& sImage, OCL_ShadowCopy eDirection, uint32_t uLevel);
