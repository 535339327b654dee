// What a test can set and see in the stand-in services. Everything here may be called from any thread.
#pragma once

#include "platform/services/cache.h"
#include "platform/services/device.h"
#include "platform/services/trace.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A hint set here wins over NJ_HINT_<Key> in the environment.
void SetHint(std::string_view key, std::string_view value);
void SetHint(std::string_view key, uint32_t uValue);
void ClearHints();

// The machine that the services pretend to be. Change it before the driver connects.
struct Machine {
    std::vector<uint32_t> deviceIndices{0};
    uint32_t uCoreCount = 1;
    uint64_t auPoolSizes[kMemoryPoolCount] = {uint64_t{4} << 30, 0, 0}; // CPU-visible, GPU-only, GTT
    CacheCoherency eCoherency = CacheCoherency::None;
    SVMSupport eSVMSupport = SVMSupport::Full;
};
Machine& TheMachine();

// While the device is held no job starts. DMA transfers go on.
void HoldDevice();
void ReleaseDevice();
// Lets that many jobs of a held device run, oldest first, and returns when they are done.
void RunJobs(uint32_t uCount);
// Returns when no job is running or ready to run.
void WaitDeviceIdle();

// Fails calls of a platform function, from its nth call counted from now. "*" stands for every function that can fail
// for want of resources. With ZOLSRV_OK each function answers its usual error.
inline constexpr uint32_t kEveryCall = 0xFFFFFFFF;
void FailCall(std::string_view function, uint32_t uNth = 1, uint32_t uTimes = 1, ZOLSRV_ERROR eError = ZOLSRV_OK);
// Ends all failing, and returns the name of the function that failed last; empty when none did.
std::string StopFailing();
// Counts the calls of a function that can be failed, from the first time it is asked for.
uint64_t CallCount(std::string_view function);
// Failed by name like a function, it makes the stand-in's thread starts fail, as on a host that has no room for
// another thread.
inline constexpr std::string_view kThreadStart = "std::thread";

struct LiveCounts {
    int64_t iAllocations;
    int64_t iMappings;
    int64_t iFences;
    int64_t iTimelines;
    int64_t iMutexes;
    int64_t iOtherHandles; // connections, contexts, batches, event handles, device variables

    bool operator==(const LiveCounts&) const = default;
};
LiveCounts GetLiveCounts();
std::vector<std::string> LiveAllocationNames();

// Device faults and misuses of the services (a double free, a second lock) since the last call. They are also printed.
std::vector<std::string> TakeFaults();

// Once captured, debug messages no longer go to standard error.
void CaptureMessages();
std::vector<std::string> TakeMessages();

struct ClientEvent {
    uint32_t uId;
    std::vector<uint8_t> data;
};
void SetClientEventFilter(EventClass eClass, uint32_t uFilter);
std::vector<ClientEvent> TakeClientEvents();

struct CacheOperation {
    ZOLSRV_MEMDESC hMemDesc;
    uint64_t uOffset;
    uint64_t uSize;
    CacheOp eOp;
};
// The executed operations, in order, since the last call; the first call starts the recording.
std::vector<CacheOperation> TakeCacheOperations();

void AdvanceClock(uint64_t uMicroseconds);

// What the next TYXGetLastDeviceError answers.
void SetDeviceError(uint32_t uReason);

} // namespace sim
