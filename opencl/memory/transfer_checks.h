// The argument checks of the transfers, shared by their enqueues and their command-buffer recordings. Each
// takes the handles as the application gave them, changes no object, and on success describes the transfer.
#pragma once

#include "opencl/memory/copy_region.h"

// The wait list of an enqueue, as the application gave it.
struct OCL_WaitListArgs {
    cl_uint uCount = 0;
    const cl_event* phEvents = nullptr;
};

// An enqueue of an image checks its wait list between its objects and its region. A recording has none.
struct OCL_WaitListCheck {
    cl_int operator()() const;

    const OCL_CommandQueue* psQueue = nullptr;
    OCL_WaitListArgs sWaitList;
};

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
                          const size_t* puDestOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy,
                          const OCL_WaitListCheck& checkWaitList = {});
cl_int OCL_CheckCopyImageToBuffer(const OCL_Context& sContext, cl_mem hImage, cl_mem hBuffer, const size_t* puOrigin,
                                  const size_t* puRegion, size_t uBufferOffset, OCL_CopyRegion& sCopy,
                                  const OCL_WaitListCheck& checkWaitList = {});
cl_int OCL_CheckCopyBufferToImage(const OCL_Context& sContext, cl_mem hBuffer, cl_mem hImage, size_t uBufferOffset,
                                  const size_t* puOrigin, const size_t* puRegion, OCL_CopyRegion& sCopy,
                                  const OCL_WaitListCheck& checkWaitList = {});
cl_int OCL_CheckFillBuffer(const OCL_Context& sContext, cl_mem hBuffer, const void* pvPattern, size_t uPatternSize,
                           size_t uOffset, size_t uSize, OCL_CopyRegion& sFill);
cl_int OCL_CheckFillImage(const OCL_Context& sContext, cl_mem hImage, const void* pvColour, const size_t* puOrigin,
                          const size_t* puRegion, OCL_CopyRegion& sFill);

// Reads and writes. The origin in sArgs is the image's, and the pitches are those of the host memory.
enum class HostAccess { Read, Write };

cl_int OCL_ValidateBufferReadWrite(const OCL_Context& sContext, cl_mem hBuffer, HostAccess eAccess, size_t uOffset,
                                   size_t uSize, const void* pvHost, OCL_CopyRegion& sCopy);
cl_int OCL_ValidateBufferRect(const OCL_Context& sContext, cl_mem hBuffer, HostAccess eAccess,
                              const OCL_RectArgs& sBuffer, const OCL_RectArgs& sHost, const size_t* puRegion,
                              const void* pvHost, OCL_CopyRegion& sCopy);
cl_int OCL_ValidateImageReadWrite(const OCL_Context& sContext, cl_mem hImage, HostAccess eAccess,
                                  const OCL_RectArgs& sArgs, const size_t* puRegion, const void* pvHost,
                                  OCL_CopyRegion& sCopy, const OCL_WaitListCheck& checkWaitList);

// A valid buffer of the context whose storage is not a dma-buf.
cl_int OCL_ValidateOwnBuffer(const OCL_Context& sContext, cl_mem hBuffer);

cl_int OCL_ValidateImageRegion(OCL_MemObject& sImage, const size_t* puOrigin, const size_t* puRegion,
                               OCL_TransferSide& sSide, OCL_Extent& sExtent);
cl_int OCL_ValidateMapFlags(cl_map_flags uMapFlags, cl_mem_flags uMemFlags);

// The offset and the size are multiples of the pattern's size, which is a power of two.
bool OCL_IsFillPatternValid(const void* pvPattern, size_t uPatternSize, size_t uOffset, size_t uSize);
