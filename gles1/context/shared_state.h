// What the contexts of a share group have in common. The last context to leave destroys it.
#pragma once

#include "common/services/hash_table.h"
#include "common/services/heap.h"
#include "common/services/mutex.h"
#include "gles1/context/names.h"
#include "gles1/draw/flush_list.h"
#include "gles1/texture/texture_manager.h"
#include "platform/flags.h"

#include <atomic>

struct GLES1Context;
struct RMClientState;

struct ContextSharedState {
    Mutex hPrimaryLock; // Guards the count and the names tables.
    uint32_t uRefCount = 1;
    uint32_t uId = 0; // The client id of the first context.
    std::array<std::unique_ptr<NamesArray>, kNumSharedNameTypes> apsNamesArrays;

    // Guards the levels, storage, residency and sampler words of the textures, the storage of the buffer objects, and
    // the sampler-state table. A draw holds it from validation until its uses are recorded; a change that the draws of
    // other contexts must see also advances uTextureGeneration.
    Mutex hSecondaryLock;
    std::atomic<uint64_t> uTextureGeneration = 0;
    // Advanced, under the lock, by each change that can alter a framebuffer object's completeness or description,
    // but for the moves of texture storage, which advance uTextureGeneration.
    std::atomic<uint64_t> uFramebufferGeneration = 0;
    std::unique_ptr<TextureManager> psTextureManager;
    HashTable sSamplerStateTable;

    Mutex hFlushListLock;
    FlushList FlushListHead;

    UCHMemHeapPtr psUSCVertexCodeHeap;
    UCHMemHeapPtr psUSCFragmentCodeHeap;
    UCHMemHeapPtr psPDSFragmentCodeHeap;
    UCHMemHeapPtr psPDSVertexCodeHeap;
    UCHMemHeapPtr psTextureStateHeap; // Only with EnableStaticTextureState.
    UCHMemHeapPtr psBufferObjectHeap;

    ZOLSRVMemInfo* psBorderColourTable = nullptr;

    NamesArray& Names(NameType eType) { return *apsNamesArrays[ToUnderlying(eType)]; }
};

// Holds hSecondaryLock for a scope; within a scope of the same thread that holds it already it takes nothing. It comes
// after the display and surface mutexes and before hFlushListLock, hPrimaryLock and the resource manager's mutex, so a
// flush of another surface lets go of it while it takes that surface's mutex. A wait under it is only for kicked jobs.
class [[nodiscard]] SharedObjectsLock {
public:
    SharedObjectsLock() = default;
    explicit SharedObjectsLock(const GLES1Context& gc);
    SharedObjectsLock(SharedObjectsLock&& other) noexcept : m_lock(std::move(other.m_lock)) {}
    SharedObjectsLock& operator=(SharedObjectsLock&& other) noexcept;
    ~SharedObjectsLock() { Unlock(); }

    void Unlock();

private:
    ScopedLock m_lock;
};

// Lets go of the texture lock for a scope, if the thread holds it.
class [[nodiscard]] SharedObjectsUnlock {
public:
    SharedObjectsUnlock();
    SharedObjectsUnlock(const SharedObjectsUnlock&) = delete;
    SharedObjectsUnlock& operator=(const SharedObjectsUnlock&) = delete;
    ~SharedObjectsUnlock();

private:
    ZOLSRV_MUTEX m_hMutex;
};

// Makes the other contexts of the share group look at their textures again before their next draw.
inline void PublishTextureChange(ContextSharedState& sShared)
{
    sShared.uTextureGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Makes every context of the share group check its framebuffer object's completeness again before its next draw.
inline void PublishFramebufferChange(ContextSharedState& sShared)
{
    sShared.uFramebufferGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Whether another context shares the objects, and so may wait for what this one renders into them.
bool HasOtherContexts(ContextSharedState& sShared);

// Leaves the context without shared state when it fails.
bool CreateSharedState(GLES1Context& gc);
void JoinSharedState(GLES1Context& gc, ContextSharedState& sShared);
void FreeContextSharedState(GLES1Context& gc);

bool SharedStateCompatible(const RMClientState& a, const RMClientState& b);
