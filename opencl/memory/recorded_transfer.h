// A copy or fill as a command buffer keeps it: checked and prepared once, and run at every execution. The record does
// not change after it is made.
#pragma once

#include <vector>

#include "opencl/memory/copy_region.h"
#include "platform/transfer_request.h"

// One request to the transfer queue, in a form that can be copied.
struct OCL_TQOperation {
    Flags<TQRequestFlag> uFlags;
    TQSurface sSource;
    TQSurface sDest;
    TQRegion sRegion;
    TQFilter eFilter = TQFilter::Point;
    std::array<uint32_t, 4> auFillColour{};
};

struct OCL_RecordedTransferCommand {
    bool UsesTransferQueue() const { return !aOperations.empty(); }

    OCL_CopyRegion sRegion;
    OCL_Ref<OCL_MemObject> psSource;
    OCL_Ref<OCL_MemObject> psDest;
    std::vector<OCL_TQOperation> aOperations; // none when the CPU runs it
    OCL_DeviceMemInfo sPattern;               // the source of a buffer fill on the transfer queue
};

// Takes a region from one of the checks of transfer_checks.h, and uses the transfer queue when that accepts it.
OCL_RecordedTransferCommand OCL_CreateRecordedTransfer(const OCL_CopyRegion& sRegion);

// Submits the operations, with the host-pointer and cache work around them. The first waits for the check fence,
// which stays the caller's; the last gives the update fence when one is asked for.
bool OCL_SubmitRecordedTransfer(const OCL_CommandQueue& sQueue, const OCL_RecordedTransferCommand& sCommand,
                                ZOLSRV_FENCE hCheckFence, ZOLSRV_FENCE* phUpdateFence);

bool OCL_SimulateRecordedCommand(const OCL_CommandQueue& sQueue, const OCL_RecordedTransferCommand& sCommand);
