// Turns transfers into requests to the GPU's transfer queue, and submits them to the transfer context of a command
// queue's kick tracker. Nothing here is called with an object's lock held.
#pragma once

#include <span>
#include <vector>

#include "opencl/memory/recorded_transfer.h"

struct OCL_Command;

inline constexpr uint64_t kMaxTQSide = 32768;

using OCL_TQOperations = std::vector<OCL_TQOperation>;

// One operation for each tile and slice of a copy or an image fill.
OCL_TQOperations OCL_SetupTQRegionCopy(const OCL_CopyRegion& sRegion, Flags<TQRequestFlag> uFlags);

// A buffer fill as copies from device memory that holds the pattern once.
OCL_TQOperations OCL_SetupTQPatternFill(const OCL_CopyRegion& sFill, const OCL_DeviceMemInfo& sPattern);

inline constexpr Flags<TQRequestFlag> kTQPrepared = TQRequestFlag::PreparedA | TQRequestFlag::PreparedB;

bool OCL_ValidateTQOperation(const OCL_TQOperation& sOperation);

// Asked at enqueue time, of the whole rectangle.
bool OCL_TransferQueueAccepts(const OCL_CopyRegion& sRegion);

// Submits the operations with the host-pointer and cache work around them. The first waits for the check fence, and
// the last gives the update fence when one is asked for. After a failure nothing is left running.
bool OCL_QueueTransfers(const OCL_CommandQueue& sQueue, std::span<const OCL_TQOperation> operations,
                        OCL_MemObject* psSource, OCL_MemObject& sDest, ZOLSRV_FENCE hCheckFence,
                        ZOLSRV_FENCE* phUpdateFence);

enum class TQCompletionMode {
    Watchdog, // the command's event ends with the transfer
    Wait,
};

// The same for a command, behind the work that it waits for.
bool OCL_CopyHW(OCL_Command& sCommand, std::span<const OCL_TQOperation> operations, OCL_MemObject* psSource,
                OCL_MemObject& sDest, TQCompletionMode eMode);

OCL_TQOperations OCL_SetupTQMipLevels(const OCL_MipmapRegion& sMipmap);

enum class EGLCopyDirection { ToOpenCL, ToEGL };

// Does nothing for an image that shares the EGL image's memory.
bool OCL_CopyEGLImageHW(OCL_Command& sCommand, OCL_MemObject& sImage, EGLCopyDirection eDirection);
