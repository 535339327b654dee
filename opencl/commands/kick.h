// Submitting control streams to the GPU.
#pragma once

#include "opencl/commands/kick_tracker.h"

// Ends and submits the tracker's stream if it holds commands, and starts the watchdog that completes them. When that
// fails the commands end with an error. It takes the kick mutex, and the caller holds no lock.
void OCL_KickCDM(OCL_KickTracker& sTracker);

// Under the kick mutex: submits what has been written when a buffer is half full, so that it can drain. The commands
// stay with the next queue kick.
void OCL_CheckCDMBufferSpace(OCL_KickTracker& sTracker);

// The stream's out-of-space callback; the thread that waits for room holds the kick mutex.
void OCL_CDMStreamFullCallback(ZOLSRV_CONNECTION hConnection);

// The register block of a kick with these needs, without the single-core flags and the restart offset.
TYXComputeRegisters OCL_GetComputeRegisters(OCL_Device& sDevice, const OCL_KickNeeds& sNeeds,
                                            const ZOLSRVMemInfo& sStream, const ZOLSRVMemInfo& sStreamOffsets);

// Calls TYXKickCDM inside the API trace. A kick with a name gives an update fence, and traces its commands' job ids.
struct OCL_KickSubmission {
    const char* pszCaller;
    const char* pszFenceName = nullptr;
    std::span<const uint32_t> jobIds = {};
};
bool OCL_SubmitKick(OCL_Device& sDevice, const TYXComputeKick& sKick, const OCL_KickSubmission& sSubmission,
                    OCL_Fence* psUpdateFence);

void OCL_StartCacheOpBatch(const OCL_Device& sDevice);

inline constexpr size_t kKickNameSize = 33;
