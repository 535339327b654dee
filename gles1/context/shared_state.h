// What the contexts of a share group have in common. The last context to leave destroys it.
#pragma once

#include "common/services/hash_table.h"
#include "common/services/heap.h"
#include "common/services/mutex.h"
#include "gles1/context/names.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/texture/texture_manager.h"
#include "platform/flags.h"

#include <atomic>
#include <utility>

struct GLES1Context;
struct RMClientState;

struct ContextSharedState {
    Mutex hPrimaryLock; // Guards the count and the names tables.
    uint32_t uRefCount = 1;
    uint32_t uId = 0; // The client id of the first context.
    std::array<std::unique_ptr<NamesArray>, kNumSharedNameTypes> apsNamesArrays;

    // Guards the levels, storage, residency and sampler words of the textures, the storage of the buffer objects, and
    // the sampler-state table. A draw holds it from validation until its uses are recorded, unless its context shares
    // with nobody (uSoloDraw); a change that the draws of other contexts must see also advances uTextureGeneration.
    Mutex hSecondaryLock;
    std::atomic<uint64_t> uTextureGeneration = 0;
    // Advanced, under the lock, by each change that can alter a framebuffer object's completeness or description,
    // but for the moves of texture storage, which advance uTextureGeneration.
    std::atomic<uint64_t> uFramebufferGeneration = 0;
    std::unique_ptr<TextureManager> psTextureManager;
    HashTable sSamplerStateTable;

    // Lets the draws of a lone context go without hSecondaryLock (see DrawObjectsLock). Bit 0 is set while such a draw
    // runs; the rest counts the guests: the other contexts of the group, and the calls that another thread makes on a
    // context of it.
    std::atomic<uint32_t> uSoloDraw = 0;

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

    void Unlock()
    {
        if (m_lock.IsHeld())
            Release();
    }

private:
    void Release();

    ScopedLock m_lock;
};

// The texture lock of a draw, held from its validation until its uses are recorded.
//
// A draw of a context that shares its objects with nobody takes no lock: it only marks, in uSoloDraw, that it runs.
// The other threads that can reach the group's objects are the guests, and each of them first counts itself in
// uSoloDraw, then waits for a draw that began alone to end (ShareGroupGuest). Both steps are changes of the one atomic
// word, so either the draw sees the guest and takes hSecondaryLock, or the guest sees the draw and waits for it; the
// end of such a draw, and a guest's leaving, make what each did visible to the other. A guest is a context joining the
// group (for as long as it is in it) and a call that EGL makes on a context of the group from any thread, such as
// making an image of a texture; nothing else reaches the objects, since a context is current on one thread at a time
// and the resource manager destroys a group's resources only for a context of it. Within such a draw the thread's
// record of the texture lock stays empty: a nested SharedObjectsLock takes the mutex, which no one else holds, and a
// flush of another surface has nothing to let go of, which is safe because a guest waits holding nothing that a draw
// takes.
class [[nodiscard]] DrawObjectsLock {
public:
    DrawObjectsLock() = default;
    explicit DrawObjectsLock(const GLES1Context& gc);
    DrawObjectsLock(DrawObjectsLock&& other) noexcept
        : m_psSoloGroup(std::exchange(other.m_psSoloGroup, nullptr)), m_lock(std::move(other.m_lock))
    {}
    DrawObjectsLock& operator=(DrawObjectsLock&&) = delete;
    ~DrawObjectsLock() { Unlock(); }

    void Unlock()
    {
        if (m_psSoloGroup)
            EndSoloDraw(*std::exchange(m_psSoloGroup, nullptr));
        else
            m_lock.Unlock();
    }

private:
    static constexpr uint32_t kSoloDrawing = 1;

    // The share group when the draw may go alone.
    static ContextSharedState* BeginSoloDraw(ContextSharedState& sShared);
    static void EndSoloDraw(ContextSharedState& sShared)
    {
        if (sShared.uSoloDraw.fetch_sub(kSoloDrawing, std::memory_order_release) != kSoloDrawing) [[unlikely]]
            sShared.uSoloDraw.notify_all();
    }

    friend class ShareGroupGuest;

    ContextSharedState* m_psSoloGroup = nullptr;
    SharedObjectsLock m_lock;
};

// Lets the calling thread reach the share group's objects for its lifetime, through the locks that guard them. It is
// made before the thread takes any of those locks, as it may wait for a draw that runs without them.
class [[nodiscard]] ShareGroupGuest {
public:
    explicit ShareGroupGuest(ContextSharedState& sShared);
    ShareGroupGuest(const ShareGroupGuest&) = delete;
    ShareGroupGuest& operator=(const ShareGroupGuest&) = delete;
    ~ShareGroupGuest();

    // A joining context stays a guest until it leaves the group (FreeContextSharedState).
    static void Admit(ContextSharedState& sShared);
    static void Dismiss(ContextSharedState& sShared);

private:
    static constexpr uint32_t kGuest = 2;

    ContextSharedState& m_sShared;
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
