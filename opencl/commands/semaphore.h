// Binary semaphores. Each enqueued signal makes a fence, and each wait consumes the oldest one. The mutex guards the
// timeline and the fences, and is never held while a fence is waited for.
#pragma once

#include "opencl/commands/event.h"
#include "opencl/commands/ordered_timeline.h"

inline constexpr cl_semaphore_properties_khr CL_SEMAPHORE_IMPORT_HANDLE_QAV = 0x203E; // points at {key, handle}

// The handle-type word of a semaphore that imported nothing: the bit that stands for sync files in a set of types.
inline constexpr uint64_t kSemaphoreSyncFileBit = 8;

// Whichever of a wait, an export and the free lets go of it last destroys it.
struct OCL_SemaphoreFence : OCL_Fence {
    using OCL_Fence::OCL_Fence;
    ~OCL_SemaphoreFence();
};

struct OCL_Semaphore : _cl_semaphore_khr {
    OCL_RefCount sRefCount;
    OCL_Context* psContext = nullptr;
    std::vector<cl_semaphore_properties_khr> auProperties; // with the terminator
    std::vector<cl_device_id> ahDevices;                   // empty when it is for every device of its context
    bool bExportable = false;                              // the properties named the types of export
    uint64_t uHandleType = kSemaphoreSyncFileBit;          // the import key after an import

    OCL_Mutex hMutex;
    OCL_OrderedTimeline sTimeline;
    std::deque<OCL_SharedFence> apsPendingFences; // oldest first
};

void OCL_DropReference(OCL_Semaphore& sSemaphore);

// Null, after a message, unless the handle is that of a semaphore that has not been released.
OCL_Semaphore* OCL_ValidSemaphore(cl_semaphore_khr hSemaphore);

// Null when no signal is pending.
OCL_SharedFence OCL_GetOldestSemaphoreFence(const OCL_Semaphore& sSemaphore);

// For the worker of a wait command: consumes the signals that arrive in time. True when it has them all.
bool OCL_TakeSemaphoreSignals(OCL_Command& sCommand, uint32_t uTimeoutMs);
