/*
 * Opens and closes a screen: its connection, memory context, heaps and resource manager.
 * OpenScreen runs Connect and then StartResourceManager, each of which stops at its first failure,
 * and hands a half-built screen to CloseScreen. CloseScreen therefore tests each handle before it
 * lets go of it, and works from the pool buffers back to the connection that everything else
 * depends on.
 */
#include "sim/dri_support/screen.h"

#include "common/services/resource_manager.h"
#include "platform/services/device.h"
#include "platform/services/dma.h"
#include "sim/services/control.h"
#include "sim/services/faults.h"

namespace sim {
namespace {

constexpr uint32_t kSurfaceAlignment = 4096;

// Succeeds only with both the handle and the base address; after a failure the heap may be half
// filled.
bool FindHeap(const Screen& screen, const char* pszName, ScreenHeap& heap)
{
    return ZOLSRVFindHeapByName(screen.hMemContext, pszName, &heap.hHeap) == ZOLSRV_OK &&
           ZOLSRVDevmemGetHeapBaseDevVAddr(heap.hHeap, &heap.uBase) == ZOLSRV_OK;
}

bool Connect(Screen& screen)
{
    uint32_t uDevice = 0;
    void* pvPrivate = nullptr;
    // The order matters: the contexts need the connection, and the heap lookups need the memory
    // context.
    return ZOLSRVGetDevices(&uDevice, 1) == 1 &&
           ZOLSRVConnectionCreateDevice(&screen.hConnection, uDevice, 0) == ZOLSRV_OK &&
           TYXCreateDeviceMemContext(screen.hConnection, &screen.hMemContext, &pvPrivate) == ZOLSRV_OK &&
           ZOLSRVCreateDmaTransferContext(screen.hConnection, &screen.hDmaContext) == ZOLSRV_OK &&
           ZOLSRVFindHeapByName(screen.hMemContext, HeapName::General, &screen.hGeneralHeap) == ZOLSRV_OK &&
           FindHeap(screen, HeapName::ControlStream, screen.sControlStreamHeap) &&
           FindHeap(screen, HeapName::PDS, screen.sPDSHeap) && FindHeap(screen, HeapName::USC, screen.sUSCHeap) &&
           FindHeap(screen, HeapName::TextureState, screen.sTextureStateHeap) &&
           FindHeap(screen, HeapName::FBCDC, screen.sFBCHeap);
}

bool CreateDeviceQueue(Screen& screen, JobKind eKind, RMQueue*& psQueue)
{
    // Stored straight into the screen's field, so StopResourceManager finds the queue even when a
    // later step fails.
    psQueue = RM_CreateQueue(screen.Device(), eKind, 0, nullptr);
    if (psQueue)
        psQueue->eMode = QueueMode::Device;
    return psQueue != nullptr;
}

bool StartResourceManager(Screen& screen)
{
    RMContext& rm = screen.sResourceManager;
    if (rm.hMutex.Create() != ZOLSRV_OK)
        return false;
    // Set only once the mutex exists, since CloseScreen takes a non-null pointer as leave to call
    // StopResourceManager, which locks it. It must also precede the queues, because Device()
    // passes it on.
    screen.psRMContext = &rm;
    rm.bCrossContextDependencies = true;
    return ZOLSRVAcquireGlobalEventHandle(screen.hConnection, &rm.hGlobalEvent) == ZOLSRV_OK &&
           CreateDeviceQueue(screen, JobKind::TQ, screen.psTransferQueue) &&
           CreateDeviceQueue(screen, JobKind::SW, screen.psSoftwareQueue);
}

void StopResourceManager(Screen& screen)
{
    RMContext& rm = screen.sResourceManager;
    for (RMQueue* psQueue : {screen.psTransferQueue, screen.psSoftwareQueue}) {
        // Either queue may be null if the start failed part of the way.
        if (psQueue)
            RM_DestroyQueue(screen.Device(), psQueue);
    }
    {
        const ScopedLock lock(rm.hMutex);
        // Runs after the queues are destroyed and before the check below, so that completed tasks
        // are not reported as left over.
        RMTask_FreeCompleted(screen.Device());
    }
    if (!rm.queues.IsEmpty() || !rm.tasks.IsEmpty() || !rm.pendingDestruction.IsEmpty())
        ReportFault("CloseScreen: a queue, a task or a deferred resource is left in the resource manager");
    if (rm.hGlobalEvent)
        ZOLSRVReleaseGlobalEventHandle(screen.hConnection, rm.hGlobalEvent);
}

} // namespace

WindowSystemOptions& TheWindowSystem()
{
    static WindowSystemOptions options;
    return options;
}

EGLScreenRecord* OpenScreen()
{
    Screen& screen = *new Screen{};
    // The screen keeps its own copy, so later changes to the options do not reach it. psConfig
    // points into the screen itself, which must therefore stay at one address.
    screen.sConfig = TheWindowSystem().sDevice;
    screen.psConfig = &screen.sConfig;
    if (Connect(screen) && StartResourceManager(screen))
        return &screen;
    // Also deletes the screen, so nothing is left for the caller to free.
    CloseScreen(&screen);
    return nullptr;
}

void CloseScreen(EGLScreenRecord* psRecord)
{
    // Owns the screen as a Screen, not as the base record, so the whole object is destroyed when
    // the function ends.
    const std::unique_ptr<Screen> psScreen(&ScreenFrom(psRecord));
    // The buffers go first, while the resource manager and the connection are still up.
    for (PoolBufferSet& set : psScreen->poolBufferSets)
        DestroyPoolBuffers(set);
    if (psScreen->psRMContext)
        StopResourceManager(*psScreen);
    if (psScreen->hDmaContext)
        ZOLSRVDestroyDmaTransferContext(psScreen->hDmaContext);
    if (psScreen->hMemContext)
        TYXReleaseDeviceMemContext(psScreen->hMemContext);
    if (psScreen->hConnection)
        ZOLSRVDisconnect(psScreen->hConnection);
}

DeviceMemory AllocateSurfaceMemory(const EGLScreenRecord& screen, uint64_t uSize, const char* pszName)
{
    // A size of 0 is raised to 1, so an empty surface still asks for real memory.
    return SubAllocDeviceMemory(screen.hGeneralHeap, std::max<uint64_t>(uSize, 1), kSurfaceAlignment,
                                MemAlloc::GpuInputOutput | MemAlloc::ZeroOnAlloc, pszName);
}

} // namespace sim

bool KEGLInitRenderContext(EGLScreenRecord* psScreen, TYXRenderContext** phContext, uint32_t, uint32_t, uint32_t,
                           int32_t, int32_t)
{
    return !sim::InjectedError(__func__) && TYXCreateRenderContext(psScreen->hConnection, phContext) == ZOLSRV_OK;
}
