// The argument checks of the copies and fills, shared by their enqueues and their command-buffer recordings. Each
// takes the handles as the application gave them, changes no object, and on success describes the transfer.
#pragma once

#include "opencl/memory/copy_region.h"

// One side of a rectangle transfer, as the API gives it. A pitch of 0 stands for its default.
struct OCL_RectArgs {
    const size_t* puOrigin;
    size_t uRowPitch;
    size_t uSlicePitch;
};

cl_int OCL_CheckCopyBuffer(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, size_t uSourceOffset,
                           size_t uDestOffset, size_t uSize, OCL_CopyRegion& sCopy);
cl_int OCL_CheckCopyBufferRect(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, const OCL_RectArgs& sSource,
                               const OCL_RectArgs& sDest, const size_t* puRegion, OCL_CopyRegion& sCopy);
cl_int OCL_CheckCopyImage(const OCL_Context& sContext, cl_mem hSource, cl_mem hDest, const size_t* puSourceOrigin,
                          const size_t* puDestOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy);
cl_int OCL_CheckCopyImageToBuffer(const OCL_Context& sContext, cl_mem hImage, cl_mem hBuffer, const size_t* puOrigin,
                                  const size_t* puRegion, size_t uBufferOffset, OCL_CopyRegion& sCopy);
cl_int OCL_CheckCopyBufferToImage(const OCL_Context& sContext, cl_mem hBuffer, cl_mem hImage, size_t uBufferOffset,
                                  const size_t* puOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy);
cl_int OCL_CheckFillBuffer(const OCL_Context& sContext, cl_mem hBuffer, const void* pvPattern, size_t uPatternSize,
                           size_t uOffset, size_t uSize, OCL_CopyRegion& sFill);
cl_int OCL_CheckFillImage(const OCL_Context& sContext, cl_mem hImage, const void* pvColour, const size_t* puOrigin,
                          const size_t* puRegion, OCL_CopyRegion& sFill);
