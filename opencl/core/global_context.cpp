/*
 * Builds the driver-wide record on first use, publishes it to the entry points and takes it down
 * at process exit. OCL_InitializeGlobalContext runs Build under the process-wide services mutex;
 * Build's steps reach the half-made record through g_psRecord and OCL_Global, while
 * OCL_GetGlobalContext returns null until g_psPublished is set. A failed build deletes the record,
 * so the same destructor serves both failure and exit. The exit handler first flushes the queues
 * and waits for deferred contexts, and it leaves the record in place if objects are still alive.
 */
#include "opencl/core/global_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/pdsc/psc.h"
#include "common/services/scope_guard.h"
#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"
#include "opencl/core/context.h"
#include "opencl/programs/analysis_file.h"
#include "platform/corvex/context.h"

namespace {

// The record exists from the first step of start-up, but entry points see it only once it is complete.
OCL_GlobalContext* g_psRecord = nullptr;
std::atomic<OCL_GlobalContext*> g_psPublished = nullptr;

// Capacity of the stack array given to ZOLSRVGetDevices, whose result becomes the length of the
// span over that array.
constexpr uint32_t kMaxServicesDevices = 16;

void PrintPSCMessage(void*, const char* pszMessage)
{
    std::puts(pszMessage);
}

bool CreateMutexes(OCL_GlobalContext& gc)
{
    return gc.sGlobalMutex.Create() == ZOLSRV_OK && gc.sCacheOpMutex.Create() == ZOLSRV_OK &&
           gc.sPSCMutex.Create() == ZOLSRV_OK;
}

bool CreatePSCContext(OCL_GlobalContext& gc)
{
    gc.psPSCContext = TryNew<PSCContext>(PSCContext{.pvMessageData = &gc, .pfnMessage = PrintPSCMessage});
    if (!gc.psPSCContext)
        PrintPSCMessage(&gc, "Failed to allocate memory for PSC context");
    return gc.psPSCContext != nullptr;
}

// Render nodes are preferred to every other kind of device node.
bool IsRenderNode(uint32_t uIndex)
{
    constexpr uint32_t kFirstRenderNode = 128;
    constexpr uint32_t kLastRenderNode = 191;
    return uIndex >= kFirstRenderNode && uIndex <= kLastRenderNode;
}

bool OCL_FillOutServicesDevices(OCL_GlobalContext& gc)
{
    uint32_t auIndices[kMaxServicesDevices];
    std::span<uint32_t> indices(auIndices, ZOLSRVGetDevices(auIndices, kMaxServicesDevices));
    // The filter runs only if a render node exists; otherwise all nodes stay. remove_if returns
    // the leftover tail: for {0, 128, 1, 129} it has 2 elements, so first(4 - 2) leaves {128,
    // 129}, in their old order.
    if (std::ranges::any_of(indices, IsRenderNode))
        indices = indices.first(indices.size() - std::ranges::remove_if(indices, std::not_fn(IsRenderNode)).size());
    if (indices.empty()) {
        NJ_ERROR("%s: No devices detected", __func__);
        return false;
    }

    // The vector gets its final size at once, because each device keeps a pointer to its platform
    // and growing the vector would leave those pointers dangling.
    if (!TryAllocating([&] { gc.asPlatforms = std::vector<OCL_Platform>(indices.size()); })) {
        NJ_ERROR("Failed to alloc gc->psPlatforms");
        return false;
    }
    for (uint32_t i = 0; i < indices.size(); ++i) {
        OCL_Platform& sPlatform = gc.asPlatforms[i];
        sPlatform.uIndex = i;
        sPlatform.uServicesDeviceId = indices[i];
        sPlatform.sDevice.psPlatform = &sPlatform;
    }
    return true;
}

bool OCL_ConnectDevicesToServices(OCL_GlobalContext& gc)
{
    for (OCL_Platform& sPlatform : gc.asPlatforms) {
        if (ZOLSRVConnectionCreateDevice(&sPlatform.sDevice.hConnection, sPlatform.uServicesDeviceId, 0) != ZOLSRV_OK) {
            NJ_FATAL("%s: Could not connect to services for GPU %d", __func__, sPlatform.uServicesDeviceId);
            return false;
        }
    }
    return true;
}

bool OCL_CreateDevices(OCL_GlobalContext& gc)
{
    return std::ranges::all_of(gc.asPlatforms, OCL_CreateDevice, &OCL_Platform::sDevice);
}

bool StartTaskContexts(OCL_GlobalContext& gc)
{
    // A callback whose task could not be queued is called by the thread function of the context that runs callbacks.
    static constexpr ZOLSRVTaskThreadInfo kEventThread{OCL_FreeUnusedEvents};
    static constexpr ZOLSRVTaskThreadInfo kCallbackThread{OCL_CallLaunchedEventCallbacks};
    const OCL_TaskContext& sEventTasks = gc.TaskContext(OCL_TaskContextIndex::Events);
    const OCL_TaskContext& sCallbackTasks = gc.TaskContext(OCL_TaskContextIndex::ProgramBuilds);
    return std::ranges::all_of(gc.asTaskContexts, [&](OCL_TaskContext& sTasks) {
        // The two special contexts are recognised by address; the others get no thread function.
        const ZOLSRVTaskThreadInfo* psThread = &sTasks == &sEventTasks      ? &kEventThread
                                               : &sTasks == &sCallbackTasks ? &kCallbackThread
                                                                            : nullptr;
        return sTasks.Create(OCL_GetDefaultDevice().hConnection, psThread);
    });
}

bool ReadVideoMemorySize(OCL_GlobalContext& gc)
{
    ZOLSRVVramStatus asStatus[kMemoryPoolCount] = {};
    if (ZOLSRVGetVramStatus(OCL_GetDefaultDevice().hConnection, asStatus) != ZOLSRV_OK)
        return false;
    gc.uVideoMemorySize = asStatus[ToUnderlying(OCL_MemoryType::Visible)].uTotalSize;
    return true;
}

bool CreateCorvexContext(OCL_GlobalContext& gc)
{
    gc.hCorvexContext = ZOLCorvexCreateContext(
        nullptr, [](void*, uint32_t uSize) { return std::calloc(1, uSize); },
        [](void*, void* pvBlock) { std::free(pvBlock); }, nullptr, nullptr, nullptr, nullptr, nullptr);
    return gc.hCorvexContext != nullptr;
}

uint32_t CountCores(const OCL_GlobalContext& gc)
{
    // Starting at 1 keeps the answer usable when a query fails: results of 2, failure and 4 give
    // 4, and failures alone give 1.
    uint32_t uLargest = 1;
    for (const OCL_Platform& sPlatform : gc.asPlatforms) {
        uint32_t uCores = 0;
        if (ZOLSRVGetMultiCoreInfo(sPlatform.sDevice.hConnection, 0, &uCores, nullptr) == ZOLSRV_OK)
            uLargest = std::max(uLargest, uCores);
    }
    return uLargest;
}

bool Build(OCL_GlobalContext& gc)
{
    // The order matters, and the first failure ends the chain. Connections need the device list,
    // the hints need the default device's connection, and the settings are read before the devices
    // are created. Whatever was made by then is left for the caller to delete.
    if (!CreateMutexes(gc) || !CreatePSCContext(gc) || !OCL_FillOutServicesDevices(gc) ||
        !OCL_ConnectDevicesToServices(gc) || !OCL_ReadAppHints(OCL_GetDefaultDevice().hConnection, gc.sSettings) ||
        !OCL_CreateDevices(gc) || !StartTaskContexts(gc) || !ReadVideoMemorySize(gc) || !CreateCorvexContext(gc))
        return false;
    OCL_OpenShaderAnalysisFile(gc);
    gc.uCoreCount = CountCores(gc);
    return true;
}

void DeleteRecord()
{
    // The pointer is cleared only after the delete, so code that the destructor runs can still use
    // OCL_Global. A null record, left when its allocation failed, is harmless here.
    delete g_psRecord;
    g_psRecord = nullptr;
}

void FlushEveryQueue(OCL_GlobalContext& gc)
{
    // A flush can run commands, which validate handles, so no list is locked meanwhile.
    std::vector<OCL_Ref<OCL_CommandQueue>> apsQueues;
    gc.sContexts.ForEach([&](OCL_Context* psContext) {
        psContext->sCommandQueues.ForEach([&](OCL_CommandQueue* psQueue) {
            // Room is reserved before the reference is taken, so push_back cannot fail and lose a
            // count. A queue that finds no room, or is already dying, is skipped.
            if (TryAllocating([&] { apsQueues.reserve(apsQueues.size() + 1); }) &&
                psQueue->sRefCount.IncrementIfAlive())
                apsQueues.push_back(OCL_Ref<OCL_CommandQueue>::Adopt(psQueue));
        });
    });
    for (const OCL_Ref<OCL_CommandQueue>& psQueue : apsQueues)
        OCL_QueueCommandForFlush(*psQueue);
}

void OCL_DestroyGlobalContext()
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return;

    OCL_CloseShaderAnalysisFile(*gc);
    FlushEveryQueue(*gc);
    if (gc->uLiveObjects != 0)
        gc->bExiting = true;
    // The count of live objects is read again after this wait, so objects released meanwhile no
    // longer keep the record.
    OCL_WaitForDeferredContexts();

    // Objects that are still alive, and their worker threads, need everything else.
    if (gc->uLiveObjects != 0 || !gc->sContexts.IsEmpty())
        return;

    OCL_UnloadCompilerModule(*gc);
    if (!OCL_UnloadQAVEGLLibrary())
        NJ_ERROR("%s: Failed to unload EGL", __func__);
    // Unpublished before the delete, so that a later entry point finds null and not a freed
    // record.
    g_psPublished = nullptr;
    DeleteRecord();
}

} // namespace

OCL_GlobalContext::OCL_GlobalContext() = default;

// Serves a failed start-up as well as teardown, so every step skips what was never made.
OCL_GlobalContext::~OCL_GlobalContext()
{
    for (OCL_TaskContext& sTasks : asTaskContexts)
        sTasks.Release("OCL_InitializeGlobalContext");
    // Those that were launched while the task contexts went away.
    sLaunchedCallbacks.CallAll();
    if (hCorvexContext)
        ZOLCorvexDestroyContext(hCorvexContext);
    // Members are destroyed only after this body, so without the explicit reset this memory would
    // outlive the devices, which the next line destroys.
    psDeviceEnqueueMemory.reset();
    asPlatforms.clear();

    for (Mutex* psMutex : {&sGlobalMutex, &sPSCMutex, &sCacheOpMutex}) {
        if (const ZOLSRV_ERROR eError = psMutex->Destroy())
            NJ_ERROR("%s: ZOLSRVDestroyMutex failed with error code (%d)", "OCL_DestroyGlobalContext", eError);
    }
}

OCL_GlobalContext* OCL_GetGlobalContext()
{
    // Pairs with the release store in OCL_InitializeGlobalContext: whoever sees the pointer also
    // sees everything that Build wrote.
    return g_psPublished.load(std::memory_order_acquire);
}

OCL_GlobalContext& OCL_Global()
{
    return *g_psRecord;
}

OCL_GlobalContext* OCL_InitializeGlobalContext()
{
    if (OCL_GlobalContext* gc = OCL_GetGlobalContext())
        return gc;

    ZOLSRVLockProcessGlobalMutex();
    const ScopeGuard unlock(ZOLSRVUnlockProcessGlobalMutex);
    // Another thread may have finished start-up while this one waited for the mutex.
    if (OCL_GlobalContext* gc = OCL_GetGlobalContext())
        return gc;

    bool bBuilt = false;
    // Two kinds of failure meet here: TryAllocating reports a failed allocation, and bBuilt
    // carries Build's own result. g_psRecord is assigned before Build runs, since its steps call
    // OCL_GetDefaultDevice.
    if (!TryAllocating([&] { bBuilt = Build(*(g_psRecord = new OCL_GlobalContext)); }) || !bBuilt) {
        DeleteRecord();
        return nullptr;
    }
    std::atexit(OCL_DestroyGlobalContext);
    g_psPublished.store(g_psRecord, std::memory_order_release);
    return g_psRecord;
}

uint64_t OCL_GetMaxAllocationSize()
{
    constexpr uint32_t kHighestBit = 63;
    const OCL_GlobalContext& gc = OCL_Global();
    // A setting of 0 selects a quarter of video memory, so 8 GiB gives 2 GiB. Otherwise it is a
    // power of two: 30 gives 1 GiB, and 70 is cut to 63 because shifting a 64-bit value by 64 or
    // more is undefined.
    const uint32_t uPower = std::min(gc.sSettings.uMaxMemPow2, kHighestBit);
    return uPower ? uint64_t{1} << uPower : gc.uVideoMemorySize / 4;
}

void OCL_IncrementLiveObjects()
{
    if (OCL_GlobalContext* gc = OCL_GetGlobalContext())
        ++gc->uLiveObjects;
}

uint32_t OCL_DecrementLiveObjects()
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    // Returns the count that remains, so the caller that gets 0 released the last object; without
    // a record the answer is 0 too.
    return gc ? --gc->uLiveObjects : 0;
}
