/*
 * Creates, shares and destroys the state that the contexts of a share group have in common, and
 * implements the locks around its objects. CreateSharedState attaches a new group to its first
 * context, JoinSharedState adds a reference for a further one, and FreeContextSharedState drops
 * one and destroys the contents with the last. Draws either claim the atomic word uSoloDraw or
 * take hSecondaryLock, depending on whether the group has guests. A thread-local record of the
 * held texture lock lets nested scopes skip it and lets SharedObjectsUnlock release it for a
 * while.
 */
#include "gles1/context/shared_state.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/buffer_storage.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/draw/constant_loading.h"
#include "gles1/draw/renderbuffer.h"

#include <ranges>

namespace {

// The texture lock that the thread holds. A thread has one context current, so it holds at most one. Each draw reads
// it, so it is reached without a call into the dynamic loader, like the library's thread-local block.
constinit thread_local ZOLSRV_MUTEX tlsHeldSharedObjectsLock __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr uint32_t kBorderColourTableSize = 32 * 1024;
constexpr uint32_t kBorderColourTableAlignment = 128;

// Pairs a pointer to member with a name, so that creation, destruction and the log messages work
// from one list.
struct NamedMutex {
    Mutex ContextSharedState::*phMutex;
    const char* pszName;
};

constexpr NamedMutex kMutexes[] = {
    {&ContextSharedState::hPrimaryLock, "hPrimaryLock"},
    {&ContextSharedState::hSecondaryLock, "hSecondaryLock"},
    {&ContextSharedState::hFlushListLock, "hFlushListLock"},
};

// Goes through the list backwards. A failure is logged and the loop carries on with the remaining
// mutexes.
void DestroyMutexes(ContextSharedState& sShared, const char* pszCaller)
{
    for (const NamedMutex& sMutex : std::views::reverse(kMutexes)) {
        if (const ZOLSRV_ERROR eError = (sShared.*sMutex.phMutex).Destroy())
            NJ_ERROR("%s: ZOLSRVDestroyMutex failed on %s (%d)", pszCaller, sMutex.pszName, int(eError));
    }
}

// Stops at the first failure and cleans up the mutexes itself, so the caller then has only the
// structure to delete.
bool CreateMutexes(ContextSharedState& sShared)
{
    for (const NamedMutex& sMutex : kMutexes) {
        if (const ZOLSRV_ERROR eError = (sShared.*sMutex.phMutex).Create()) {
            NJ_ERROR("CreateSharedState: ZOLSRVCreateMutex failed on %s (%d)", sMutex.pszName, int(eError));
            DestroyMutexes(sShared, "CreateSharedState");
            return false;
        }
    }
    return true;
}

// On failure it leaves behind what it has made; CreateSharedState cleans up through
// FreeContextSharedState. The same goes for the heaps and names arrays.
bool CreateTextureTables(GLES1Context& gc, ContextSharedState& sShared)
{
    sShared.psTextureManager = CreateTextureManager(gc);
    if (!sShared.psTextureManager) {
        NJ_ERROR("CreateSharedState: Couldn't initialise the texture manager");
        return false;
    }
    if (!HashTableCreate(sShared.sSamplerStateTable, FreeTextureStateCacheItem)) {
        NJ_ERROR("CreateSharedState: Couldn't create sampler state hash table");
        return false;
    }
    return true;
}

// The callbacks sit in the resource manager's context, not in the share group, so each new group
// writes the same entries again, under that context's mutex.
void InstallDestroyCallbacks(RMContext& rm)
{
    const ScopedLock lock(rm.hMutex);
    rm.apfnDestroyContextResource[ToUnderlying(ResourceSubKind::CodeVariant)] = DestroyUSCCodeVariantGhostRM;
    rm.apfnDestroyContextResource[ToUnderlying(ResourceSubKind::BufferObject)] = FreeGhostedBufferStorage;
    rm.apfnDestroyContextResource[ToUnderlying(ResourceSubKind::Renderbuffer)] = ReleaseRenderBufferGhost;
}

bool CreateHeap(UCHMemHeapPtr& psHeap, MemHeapKind eKind, const ScreenHeap& sDeviceHeap, const char* pszPurpose)
{
    psHeap = UCH_MemHeapCreate(eKind, sDeviceHeap.hHeap, sDeviceHeap.uBase);
    if (!psHeap)
        NJ_ERROR("CreateSharedState: Failed to create %s heap!", pszPurpose);
    return psHeap != nullptr;
}

bool CreateHeaps(const GLES1Context& gc, ContextSharedState& sShared)
{
    using enum MemHeapKind;
    const EGLScreenRecord& screen = *gc.psScreen;
    // The chain stops at the first heap that fails. Without bEnableStaticTextureState the texture
    // state heap is skipped, which counts as success and leaves its pointer null.
    return CreateHeap(sShared.psUSCVertexCodeHeap, USC_CODE, screen.sUSCHeap, "USC vertex code") &&
           CreateHeap(sShared.psUSCFragmentCodeHeap, USC_CODE, screen.sUSCHeap, "USC fragment code") &&
           CreateHeap(sShared.psPDSFragmentCodeHeap, PDS_CODE, screen.sPDSHeap, "PDS fragment code") &&
           CreateHeap(sShared.psPDSVertexCodeHeap, PDS_CODE, screen.sPDSHeap, "PDS vertex code") &&
           (!gc.sAppHints.bEnableStaticTextureState ||
            CreateHeap(sShared.psTextureStateHeap, TEX_STATE, screen.sTextureStateHeap, "texture state data")) &&
           CreateHeap(sShared.psBufferObjectHeap, BUFOBJ_CODE, {screen.hGeneralHeap, 0}, "buffer object");
}

// Uses the loop index as the NameType, so the shared types must stay the first kNumSharedNameTypes
// enumerators. VertexArrayObject comes last and gets no table here.
bool CreateNamesArrays(ContextSharedState& sShared)
{
    for (uint32_t uType = 0; uType < kNumSharedNameTypes; uType++) {
        sShared.apsNamesArrays[uType] = CreateNamesArray(NameType(uType), &sShared.hPrimaryLock);
        if (!sShared.apsNamesArrays[uType]) {
            NJ_ERROR("CreateSharedState: Couldn't create names array %d", int(uType));
            return false;
        }
    }
    return true;
}

bool CreateBorderColourTable(GLES1Context& gc, ContextSharedState& sShared)
{
    if (GLES1AllocDeviceMem(gc, gc.psScreen->hGeneralHeap, MemAlloc::GpuRead | MemAlloc::GpuCacheIncoherent,
                            kBorderColourTableSize, kBorderColourTableAlignment, "GLES1 border color table",
                            sShared.psBorderColourTable, MemoryKind::BorderColourTable) == ZOLSRV_OK)
        return true;
    NJ_ERROR("CreateSharedState: Failed to allocate Device Memory for the Border Color Table");
    return false;
}

// Each part only if it is there.
void DestroyContents(GLES1Context& gc, ContextSharedState& sShared)
{
    WaitForHWQueue(gc);
    RM_ProcessDeferredDestroys(gc);

    // Framebuffers hold references to textures and renderbuffers, so they go first.
    for (const NameType eType :
         {NameType::FrameBuffer, NameType::Texture, NameType::BufferObject, NameType::RenderBuffer})
        DestroyNamesArray(gc, sShared.apsNamesArrays[ToUnderlying(eType)]);
    HashTableDestroy(&gc, sShared.sSamplerStateTable);
    if (sShared.psTextureManager)
        DestroyTextureManager(gc, sShared.psTextureManager);

    // Ghosts can hold blocks of the heaps.
    RM_ProcessDeferredDestroys(gc);
    for (UCHMemHeapPtr* ppsHeap :
         {&sShared.psUSCVertexCodeHeap, &sShared.psUSCFragmentCodeHeap, &sShared.psPDSFragmentCodeHeap,
          &sShared.psPDSVertexCodeHeap, &sShared.psBufferObjectHeap, &sShared.psTextureStateHeap})
        ppsHeap->reset();

    // The names tables keep a pointer to hPrimaryLock, so the mutexes can go only after the
    // tables.
    DestroyMutexes(sShared, "FreeContextSharedState");
    if (sShared.psBorderColourTable)
        GLES1FreeDeviceMem(gc, sShared.psBorderColourTable, MemoryKind::BorderColourTable);
}

// Tells whether the count reached zero. The lock is let go on return, before the caller goes on to
// destroy that very mutex.
bool DropLastReference(ContextSharedState& sShared)
{
    const ScopedLock lock(sShared.hPrimaryLock);
    return --sShared.uRefCount == 0;
}

// Other contexts compare share groups under the resource manager's mutex.
void SetSharedState(GLES1Context& gc, ContextSharedState* psShared)
{
    const ScopedLock lock(gc.psRMContext->hMutex);
    gc.psSharedState = psShared;
    // On leaving, uShareGroupId keeps its last value; only the pointer is cleared.
    if (psShared)
        gc.uShareGroupId = psShared->uId;
}

} // namespace

SharedObjectsLock::SharedObjectsLock(const GLES1Context& gc)
{
    const ZOLSRV_MUTEX hMutex = gc.psSharedState->hSecondaryLock;
    // An outer scope of this thread has the mutex already. m_lock stays empty, so the end of this
    // scope releases nothing.
    if (tlsHeldSharedObjectsLock == hMutex)
        return;
    m_lock = ScopedLock(hMutex);
    tlsHeldSharedObjectsLock = hMutex;
}

// Gives up its own lock first. The thread's record needs no update for the lock taken over,
// because the mutex stays held throughout.
SharedObjectsLock& SharedObjectsLock::operator=(SharedObjectsLock&& other) noexcept
{
    Unlock();
    m_lock = std::move(other.m_lock);
    return *this;
}

// Reached only when m_lock holds the mutex, so a nested scope that took nothing cannot clear the
// record of the outer one.
void SharedObjectsLock::Release()
{
    tlsHeldSharedObjectsLock = nullptr;
    m_lock.Unlock();
}

// Succeeds only if the word goes from 0 to kSoloDrawing. One guest makes it 2, so the exchange
// fails and the draw takes the mutex instead. On success the acquire pairs with the release in
// Dismiss; on failure relaxed is enough, since the mutex provides the ordering.
ContextSharedState* DrawObjectsLock::BeginSoloDraw(ContextSharedState& sShared)
{
    uint32_t uNobody = 0;
    return sShared.uSoloDraw.compare_exchange_strong(uNobody, kSoloDrawing, std::memory_order_acquire,
                                                     std::memory_order_relaxed)
               ? &sShared
               : nullptr;
}

// m_lock is chosen by looking at m_psSoloGroup, so that member must stay declared before it in the
// class.
DrawObjectsLock::DrawObjectsLock(const GLES1Context& gc)
    : m_psSoloGroup(BeginSoloDraw(*gc.psSharedState)),
      m_lock(m_psSoloGroup ? SharedObjectsLock() : SharedObjectsLock(gc))
{}

ShareGroupGuest::ShareGroupGuest(ContextSharedState& sShared) : m_sShared(sShared)
{
    Admit(sShared);
}

ShareGroupGuest::~ShareGroupGuest()
{
    Dismiss(m_sShared);
}

// Counts itself first, so that no new draw can start alone, then waits for one already running.
// With such a draw the word goes from 1 to 3; its end subtracts 1, sees that the old value was not
// just 1 and wakes the waiters, and the guest finds 2 and goes on.
void ShareGroupGuest::Admit(ContextSharedState& sShared)
{
    // The acquiring loads see the end of the draw that ran alone, and with it all that it did.
    uint32_t uState = sShared.uSoloDraw.fetch_add(kGuest, std::memory_order_acquire) + kGuest;
    while (uState & DrawObjectsLock::kSoloDrawing) {
        // Another guest coming or going also changes the word, so a return from the wait does not
        // prove that the draw has ended. Hence the reload and the loop.
        sShared.uSoloDraw.wait(uState, std::memory_order_acquire);
        uState = sShared.uSoloDraw.load(std::memory_order_acquire);
    }
}

// Wakes nobody: guests wait only for the solo bit, and a draw that finds guests takes the mutex
// instead of waiting for them to leave.
void ShareGroupGuest::Dismiss(ContextSharedState& sShared)
{
    // What the guest did under the locks is seen by the next draw that runs alone.
    sShared.uSoloDraw.fetch_sub(kGuest, std::memory_order_release);
}

// Clearing the record makes a SharedObjectsLock inside this scope really take the mutex. If the
// thread's record is empty, both constructor and destructor do nothing.
SharedObjectsUnlock::SharedObjectsUnlock() : m_hMutex(std::exchange(tlsHeldSharedObjectsLock, nullptr))
{
    if (m_hMutex)
        ZOLSRVUnlockMutex(m_hMutex);
}

SharedObjectsUnlock::~SharedObjectsUnlock()
{
    // The ScopedLock that owns the mutex is not told of the gap, so this scope must end before
    // that owner does. The record is set again only once the mutex is back.
    if (m_hMutex) {
        ZOLSRVLockMutex(m_hMutex);
        tlsHeldSharedObjectsLock = m_hMutex;
    }
}

bool CreateSharedState(GLES1Context& gc)
{
    std::unique_ptr<ContextSharedState> psShared = TryNew<ContextSharedState>();
    if (!psShared || !CreateMutexes(*psShared))
        return false;

    ContextSharedState& sShared = *psShared;
    sShared.uId = gc.uClientId;
    // Attached before the contents are made, because the failure path below works through gc. From
    // here the reference count, which starts at 1, decides the lifetime, and sShared stays valid
    // after the release.
    SetSharedState(gc, psShared.release());
    InstallDestroyCallbacks(*gc.psRMContext);
    if (CreateTextureTables(gc, sShared) && CreateHeaps(gc, sShared) && CreateNamesArrays(sShared) &&
        CreateBorderColourTable(gc, sShared))
        return true;

    // Drops the only reference, so whatever was created so far is destroyed and gc is left without
    // shared state.
    FreeContextSharedState(gc);
    return false;
}

void JoinSharedState(GLES1Context& gc, ContextSharedState& sShared)
{
    // Comes before hPrimaryLock because it may wait for a draw running alone. The context stays
    // counted as a guest after this function returns.
    ShareGroupGuest::Admit(sShared);
    {
        const ScopedLock lock(sShared.hPrimaryLock);
        sShared.uRefCount++;
    }
    SetSharedState(gc, &sShared);
}

void FreeContextSharedState(GLES1Context& gc)
{
    // Makes the call harmless for a context that has no shared state, for example after
    // CreateSharedState failed.
    if (!gc.psSharedState)
        return;

    std::unique_ptr<ContextSharedState> psLast;
    // Guests are counted, not identified: three contexts make two guests, and whichever context
    // leaves, the first one included, takes one guest off.
    if (DropLastReference(*gc.psSharedState)) {
        // Holds the structure until the function returns, which is after SetSharedState has
        // cleared the pointer, so contexts compared under the resource manager's mutex never see a
        // pointer to freed memory.
        psLast.reset(gc.psSharedState);
        DestroyContents(gc, *psLast);
    } else {
        // The one that stays may draw alone again.
        ShareGroupGuest::Dismiss(*gc.psSharedState);
    }
    SetSharedState(gc, nullptr);
}

// The answer describes the moment the lock was held; a context may join or leave right afterwards.
bool HasOtherContexts(ContextSharedState& sShared)
{
    const ScopedLock lock(sShared.hPrimaryLock);
    return sShared.uRefCount > 1;
}

// Both arguments must be the client-state part of a GLES1Context, as the casts are unchecked.
// Groups are compared by address, so two contexts without shared state also count as compatible.
bool SharedStateCompatible(const RMClientState& a, const RMClientState& b)
{
    return static_cast<const GLES1Context&>(a).psSharedState == static_cast<const GLES1Context&>(b).psSharedState;
}
