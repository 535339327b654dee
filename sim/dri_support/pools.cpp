// What a frame borrows: a set of pool buffers and a render target.
#include "common/services/resource_manager.h"
#include "sim/dri_support/render_surface.h"
#include "sim/services/faults.h"

#include <algorithm>

namespace sim {
namespace {

// The callback describes the calling thread's context, so one serves every buffer.
std::atomic<MemEventInfoCallback> g_pfnEventInfo;

SparseEventInfo GetSparseEventInfo()
{
    MemEventInfo sInfo{};
    // Needs a callback to be in place: KEGLGetPoolBuffers stores one before it can create a buffer
    // that calls this.
    g_pfnEventInfo.load()(&sInfo);
    return {
        .uMode = sInfo.uEventClass, .uFilter = sInfo.uFilter, .uId = sInfo.uTrackingID, .uClientId = sInfo.uClientID};
}

ScreenHeap HeapOf(const Screen& screen, CBufKind eKind)
{
    switch (eKind) {
    case CBufKind::PDS_FRAG:
    case CBufKind::PIXEL_STATE_FRAG_BUFFER: return screen.sPDSHeap;
    case CBufKind::USC_FRAG: return screen.sUSCHeap;
    case CBufKind::TEX_STATE_FRAG: return screen.sTextureStateHeap;
    // Every other kind lies in the general heap and is given a base of 0 instead of a heap
    // address.
    default: return {screen.hGeneralHeap, 0};
    }
}

// The caller holds poolMutex. Null means that the limit on sets is reached or that a buffer could
// not be created.
PoolBufferSet* AddPoolBufferSet(Screen& screen)
{
    const WindowSystemOptions& options = TheWindowSystem();
    if (screen.poolBufferSets.size() >= options.uMaxPoolBufferSets)
        return nullptr;

    const SparseEventInfo sInfo = GetSparseEventInfo();
    PoolBufferSet set;
    for (uint32_t i = 0; i < kPoolBufferCount; i++) {
        // The kinds are consecutive, so entry 2 of the array holds kind kFirstPoolBufferKind + 2.
        const auto eKind = CBufKind(kFirstPoolBufferKind + i);
        const ScreenHeap heap = HeapOf(screen, eKind);
        set.apsBuffers[i] = CBUF_CreateBuffer(
            screen, eKind, heap.hHeap, heap.uBase, screen.sResourceManager.hGlobalEvent, options.uPoolBufferSize,
            {screen.hConnection, sInfo.uId, sInfo.uClientId, sInfo.uFilter}, options.uPoolBufferReservedSize);
        // The entries not yet reached are still null and DestroyPoolBuffers skips them, so a
        // failure at entry 3 frees just entries 0 to 2.
        if (!set.apsBuffers[i]) {
            DestroyPoolBuffers(set);
            return nullptr;
        }
        set.apsBuffers[i]->pfnGetSparseEventInfo = GetSparseEventInfo;
    }
    // The sets are in a std::list, so a pointer that a surface holds to one stays good as more are
    // added.
    return &screen.poolBufferSets.emplace_back(set);
}

bool IsDrained(const CBUFBuffer* psBuffer)
{
    return psBuffer->uReadOffset == psBuffer->uWriteOffset;
}

// A ring's space comes free in order. Only one context's renders finish in order, so a set goes to another context
// only when the GPU has done with it.
PoolBufferSet* FindFreePoolBufferSet(Screen& screen, const void* pvClient)
{
    // The client that had a set last may take it back undrained, since its own renders finish in
    // order.
    for (PoolBufferSet& set : screen.poolBufferSets) {
        if (!set.bLent && set.pvLastClient == pvClient)
            return &set;
    }

    // The caller already holds poolMutex, which is the order that Screen lays down for these two
    // locks.
    const ScopedLock lock(screen.sResourceManager.hMutex);
    // Finished jobs are retired on every queue before the rings are judged, so the second search
    // sees the present state.
    for (RMQueue& queue : screen.sResourceManager.queues)
        RM_RetireQueueJobs(screen.Device(), queue);
    for (PoolBufferSet& set : screen.poolBufferSets) {
        if (!set.bLent && std::ranges::all_of(set.apsBuffers, IsDrained))
            return &set;
    }
    return nullptr;
}

} // namespace

// The pointers are left in the set, so it must not be used or destroyed again afterwards.
void DestroyPoolBuffers(PoolBufferSet& set)
{
    for (CBUFBuffer* psBuffer : set.apsBuffers) {
        if (psBuffer)
            CBUF_DestroyBuffer(psBuffer);
    }
}

} // namespace sim

bool KEGLGetPoolBuffers(RenderSurface* psSurface, uint32_t, MemEventInfoCallback pfnEventInfo, void* pvClient)
{
    if (sim::InjectedError(__func__))
        return false;
    // Done before poolMutex is taken, because this call locks the same mutex. It also puts the
    // surface's old set back among the candidates, so the same client can get it again at once.
    KEGLReleasePoolBuffers(psSurface);
    // Must come before AddPoolBufferSet, which calls the callback while it builds a set.
    sim::g_pfnEventInfo = pfnEventInfo;

    sim::SurfaceData& data = sim::DataOf(*psSurface);
    const std::lock_guard lock(data.screen.poolMutex);
    sim::PoolBufferSet* psSet = sim::FindFreePoolBufferSet(data.screen, pvClient);
    if (!psSet)
        psSet = sim::AddPoolBufferSet(data.screen);
    if (!psSet)
        return false;

    psSet->bLent = true;
    psSet->pvLastClient = pvClient;
    data.psPoolBuffers = psSet;
    psSurface->apsPoolBuffers = psSet->apsBuffers;
    return true;
}

void KEGLReleasePoolBuffers(RenderSurface* psSurface)
{
    sim::SurfaceData& data = sim::DataOf(*psSurface);
    const std::lock_guard lock(data.screen.poolMutex);
    // Clearing the pointer makes a repeated release harmless. pvLastClient stays, as
    // FindFreePoolBufferSet needs it to know who may take the set undrained.
    if (data.psPoolBuffers)
        std::exchange(data.psPoolBuffers, nullptr)->bLent = false;
}

bool KEGLAssignRenderTarget(const DrawableParams* psParams, RenderSurface* psSurface, TYXRenderContext*, uint32_t,
                            uint32_t)
{
    if (sim::InjectedError(__func__))
        return false;
    // Removing the old target first lowers the count, so a surface can replace its target even
    // when the screen is at its limit.
    KEGLReleaseRenderTarget(psSurface);

    sim::Screen& screen = sim::DataOf(*psSurface).screen;
    TYXRenderTarget* hTarget = nullptr;
    // At the limit no target is requested. The size includes the origin's margin: an origin of 8
    // and a width of 64 ask for 72.
    if (screen.uRenderTargetCount >= sim::TheWindowSystem().uMaxRenderTargets ||
        TYXAddRenderTarget(screen.hConnection, psParams->uOriginX + psParams->uWidth,
                           psParams->uOriginY + psParams->uHeight, psSurface->uSampleCount, &hTarget) != ZOLSRV_OK)
        return false;

    // Counted only once the target exists, to pair with the decrement in KEGLReleaseRenderTarget.
    screen.uRenderTargetCount++;
    (psSurface->uSampleCount > 1 ? psSurface->hRenderTargetMS : psSurface->hRenderTarget) = hTarget;
    return true;
}

// The services keep a removed target until its render has run, so targets are never reused and none is ever idle.
void KEGLReleaseRenderTarget(RenderSurface* psSurface)
{
    sim::Screen& screen = sim::DataOf(*psSurface).screen;
    // Both slots are looked at, because a resize may have changed uSampleCount since the target
    // was assigned.
    for (TYXRenderTarget** phTarget : {&psSurface->hRenderTarget, &psSurface->hRenderTargetMS}) {
        if (*phTarget) {
            TYXRemoveRenderTarget(screen.hConnection, std::exchange(*phTarget, nullptr));
            screen.uRenderTargetCount--;
        }
    }
}

// With no idle targets to free, these two only count their calls.
void KEGLCleanPoolRT(EGLScreenRecord*)
{
    sim::InjectedErrorIfNamed(__func__);
}

void KEGLEmptyPoolRT(EGLScreenRecord*)
{
    sim::InjectedErrorIfNamed(__func__);
}
