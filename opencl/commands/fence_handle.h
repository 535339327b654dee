// Owners of a native fence and of a software timeline. Destroying one writes its client event.
#pragma once

#include "common/services/fence.h"

#include <utility>

template <typename Traits>
class OCL_SyncHandle {
public:
    OCL_SyncHandle() = default;
    explicit OCL_SyncHandle(ZOLSRV_CONNECTION hConnection, int32_t hHandle = kNone)
        : m_hConnection(hConnection), m_hHandle(hHandle)
    {}
    OCL_SyncHandle(OCL_SyncHandle&& other) noexcept : m_hConnection(other.m_hConnection), m_hHandle(other.Detach()) {}
    ~OCL_SyncHandle() { Reset(); }

    OCL_SyncHandle& operator=(OCL_SyncHandle other) noexcept
    {
        std::swap(m_hConnection, other.m_hConnection);
        std::swap(m_hHandle, other.m_hHandle);
        return *this;
    }

    explicit operator bool() const { return m_hHandle != kNone; }
    int32_t Get() const { return m_hHandle; }
    ZOLSRV_CONNECTION Connection() const { return m_hConnection; }

    // Where a services call stores the new handle of an empty owner.
    int32_t& Out() { return m_hHandle; }
    int32_t Detach() { return std::exchange(m_hHandle, kNone); }
    ZOLSRV_ERROR Reset() { return *this ? Traits::Destroy(m_hConnection, Detach()) : ZOLSRV_OK; }

private:
    static constexpr int32_t kNone = Traits::kNone;

    ZOLSRV_CONNECTION m_hConnection = nullptr;
    int32_t m_hHandle = kNone;
};

struct OCL_FenceTraits {
    static constexpr int32_t kNone = kNoFence;
    static constexpr auto Destroy = RM_FenceDestroy;
};

struct OCL_TimelineTraits {
    static constexpr int32_t kNone = kNoTimeline;
    static constexpr auto Destroy = RM_TimelineDestroy;
};

using OCL_Fence = OCL_SyncHandle<OCL_FenceTraits>;
using OCL_Timeline = OCL_SyncHandle<OCL_TimelineTraits>;

// The longest that a worker or a watchdog sleeps on one fence before it looks around.
inline constexpr uint32_t kFenceWaitStepMs = 200;

ZOLSRV_ERROR OCL_CreateSWTimeline(ZOLSRV_CONNECTION hConnection, OCL_Timeline& timeline, const char* pszName);
ZOLSRV_ERROR OCL_CreateSWFence(ZOLSRV_CONNECTION hConnection, const OCL_Timeline& timeline, const char* pszName,
                               OCL_Fence& fence);

// An empty fence counts as signalled.
bool OCL_WaitForFence(const OCL_Fence& fence, uint32_t uTimeoutMs);
void OCL_WaitForFence(const OCL_Fence& fence);

// Neither can fail: when no handle can be made they wait for the fences, which makes an empty one the right answer.
OCL_Fence OCL_DuplicateFence(const OCL_Fence& fence);
void OCL_MergeFence(OCL_Fence& merged, const OCL_Fence& fence, const char* pszName);
