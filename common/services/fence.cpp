/*
 * Wraps the services' fence and timeline calls so that their outcomes reach the client-event
 * stream, and builds simpler fence operations on top. The lower functions make the call first and
 * pass its result through Trace, which writes an event only for success; a wait is bracketed by
 * two events instead, whatever its result. The RM_ANF functions go through those wrappers, take
 * kNoFence to mean that nothing is left to wait for, and replace a handle that cannot be made by a
 * blocking wait. Nothing is remembered between calls: handles and the start time of a polling wait
 * live with the caller.
 */
#include "common/services/fence.h"

#include "common/services/client_events.h"
#include "common/services/log.h"
#include "platform/services/device.h"
#include "platform/services/os.h"

#include <cstring>

namespace {

// About 71.6 minutes, as 4,294,967,295 microseconds are some 4,295 seconds.
constexpr uint64_t kLongestWaitMicroseconds = 0xFFFFFFFF;

// Like kNoFence, a handle that is waited on without events.
constexpr ZOLSRV_FENCE kUntracedFence = -2;

enum class SyncObject : uint32_t { Timeline = 1, Fence = 2, DuplicatedFence = 3, MergedFence = 4 };
enum class WaitPacket : uint32_t { Begin = 0, End = 1 };
enum class WaitResult : uint32_t { TimedOut = 1, Signalled = 2, Failed = 3 };

constexpr uint32_t kSoftwareTimeline = 2;
constexpr size_t kEventNameSize = 32;

struct CreateEventHead {
    explicit CreateEventHead(SyncObject eWhat) : eObject(eWhat) {}

    SyncObject eObject;
    uint32_t uReserved = 0;
    uint32_t uProcessId = ZOLSRVGetCurrentProcessID();
};

struct TimelineCreateEvent {
    CreateEventHead sHead{SyncObject::Timeline};
    ZOLSRV_TIMELINE hTimeline;
    uint32_t uTimelineKind = kSoftwareTimeline;
    char szName[kEventNameSize]{};
    uint32_t auPadding[3]{};
};

struct FenceCreateEvent {
    CreateEventHead sHead{SyncObject::Fence};
    ZOLSRV_FENCE hFence;
    ZOLSRV_TIMELINE hTimeline;
    // The 12-byte head and two 4-byte handles end at offset 20; this word brings uPoint to 24, a
    // multiple of 8, with a zero in place of an indeterminate gap.
    uint32_t uPadding = 0;
    uint64_t uPoint;
    char szName[kEventNameSize]{};
};

// The inputs, then the result.
struct FenceDeriveEvent {
    CreateEventHead sHead;
    // The result's place depends on the object: a duplicate stores source and copy and leaves the
    // third entry zero, a merge stores both inputs and then the merged fence.
    ZOLSRV_FENCE ahFences[3];
    uint32_t auPadding[10]{};
};
static_assert(sizeof(TimelineCreateEvent) == 64 && sizeof(FenceCreateEvent) == 64 && sizeof(FenceDeriveEvent) == 64);

struct DestroyEvent {
    SyncObject eObject;
    uint32_t uProcessId;
    int32_t iHandle;
};

struct WaitEvent {
    WaitPacket ePacket;
    uint32_t uProcessId;
    ZOLSRV_FENCE hFence;
    // The timeout in milliseconds in a Begin packet, a WaitResult in an End packet.
    uint32_t uValue;
};

struct AdvanceEvent {
    uint32_t uProcessId;
    ZOLSRV_TIMELINE hTimeline;
    uint64_t uValue;
};

// Writes the event that makeEvent returns, when the call succeeded and the filter asks for it.
template <typename MakeEvent>
ZOLSRV_ERROR Trace(ZOLSRV_ERROR eResult, ZOLSRV_CONNECTION hConnection, ClientEventId eId, MakeEvent makeEvent)
{
    if (eResult == ZOLSRV_OK && IsClientEventWanted(hConnection, EventClass::Sync, ToUnderlying(eId))) {
        // Built only now, after the services' call, so lambdas that capture by reference see the
        // handles and values that the call has written.
        const auto event = makeEvent();
        ZOLSRVWriteClientEvent(hConnection, ToUnderlying(eId), &event, sizeof(event));
    }
    return eResult;
}

template <typename Event>
Event Named(Event event, const char* pszName)
{
    // At most 31 bytes are copied into the zeroed array, so a terminator remains: a name of 40
    // characters keeps its first 31. The name must not be null.
    std::memcpy(event.szName, pszName, strnlen(pszName, kEventNameSize - 1));
    return event;
}

ZOLSRV_ERROR TraceDestroy(ZOLSRV_ERROR eResult, ZOLSRV_CONNECTION hConnection, SyncObject eObject, int32_t iHandle)
{
    return Trace(eResult, hConnection, ClientEventId::SyncDestroy, [&] {
        return DestroyEvent{eObject, ZOLSRVGetCurrentProcessID(), iHandle};
    });
}

void TraceWait(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, WaitPacket ePacket, uint32_t uValue)
{
    if (hFence == kNoFence || hFence == kUntracedFence)
        return;
    // ZOLSRV_OK is passed in place of the wait's own result, so that Trace also records waits that
    // time out or fail.
    Trace(ZOLSRV_OK, hConnection, ClientEventId::SyncWait, [&] {
        return WaitEvent{ePacket, ZOLSRVGetCurrentProcessID(), hFence, uValue};
    });
}

void Dispose(FenceDevice device, ZOLSRV_FENCE& hFence, FenceInput eInput)
{
    if (eInput == FenceInput::Close)
        RM_ANF_Close(device, hFence);
    hFence = kNoFence;
}

ZOLSRV_FENCE UseAlone(FenceDevice device, ZOLSRV_FENCE hFence, FenceInput eInput)
{
    // The result must be a handle the caller can close: an input marked Close is passed on as it
    // is, while a kept one is duplicated so that its owner's handle stays separate. kNoFence comes
    // back as kNoFence either way.
    return eInput == FenceInput::Close ? hFence : RM_ANF_Dup(device, hFence);
}

} // namespace

ZOLSRV_ERROR RM_FenceDup(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, ZOLSRV_FENCE& hCopy)
{
    return Trace(ZOLSRVFenceDupI(hConnection, hFence, &hCopy), hConnection, ClientEventId::SyncCreate, [&] {
        return FenceDeriveEvent{CreateEventHead(SyncObject::DuplicatedFence), {hFence, hCopy}};
    });
}

ZOLSRV_ERROR RM_FenceMerge(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB,
                           const char* pszName, ZOLSRV_FENCE& hMerged)
{
    const ZOLSRV_ERROR eResult = ZOLSRVFenceMergeI(hConnection, hFenceA, hFenceB, pszName, &hMerged);
    return Trace(eResult, hConnection, ClientEventId::SyncCreate, [&] {
        return FenceDeriveEvent{CreateEventHead(SyncObject::MergedFence), {hFenceA, hFenceB, hMerged}};
    });
}

ZOLSRV_ERROR RM_FenceDestroy(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence)
{
    const ZOLSRV_ERROR eResult = ZOLSRVFenceDestroyI(hConnection, hFence);
    // The services are called for kNoFence too, but no event is written for it.
    return hFence == kNoFence ? eResult : TraceDestroy(eResult, hConnection, SyncObject::Fence, hFence);
}

ZOLSRV_ERROR RM_FenceWait(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, uint32_t uTimeoutMs)
{
    TraceWait(hConnection, hFence, WaitPacket::Begin, uTimeoutMs);
    const ZOLSRV_ERROR eError = ZOLSRVFenceWaitI(hConnection, hFence, uTimeoutMs);
    const WaitResult eResult = eError == ZOLSRV_OK              ? WaitResult::Signalled
                               : eError == ZOLSRV_ERROR_TIMEOUT ? WaitResult::TimedOut
                                                                : WaitResult::Failed;
    TraceWait(hConnection, hFence, WaitPacket::End, ToUnderlying(eResult));
    return eError;
}

ZOLSRV_ERROR RM_TimelineCreate(ZOLSRV_CONNECTION hConnection, const char* pszName, ZOLSRV_TIMELINE& hTimeline)
{
    return Trace(ZOLSRVSWTimelineCreateI(hConnection, pszName, &hTimeline), hConnection, ClientEventId::SyncCreate,
                 [&] { return Named(TimelineCreateEvent{.hTimeline = hTimeline}, pszName); });
}

ZOLSRV_ERROR RM_TimelineAdvance(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline)
{
    uint64_t uValue = 0;
    const ZOLSRV_ERROR eResult = ZOLSRVSWTimelineAdvanceI(hConnection, hTimeline, &uValue);
    return Trace(eResult, hConnection, ClientEventId::TimelineAdvance, [&] {
        return AdvanceEvent{ZOLSRVGetCurrentProcessID(), hTimeline, uValue};
    });
}

ZOLSRV_ERROR RM_TimelineDestroy(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline)
{
    return TraceDestroy(ZOLSRVTimelineDestroyI(hConnection, hTimeline), hConnection, SyncObject::Timeline, hTimeline);
}

ZOLSRV_ERROR RM_SignalledFence(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline, ZOLSRV_FENCE& hFence,
                               const char* pszName)
{
    uint64_t uPoint = 0;
    const ZOLSRV_ERROR eResult = ZOLSRVSWFenceCreateI(hConnection, hTimeline, pszName, &hFence, &uPoint);
    return Trace(eResult, hConnection, ClientEventId::SyncCreate, [&] {
        return Named(FenceCreateEvent{.hFence = hFence, .hTimeline = hTimeline, .uPoint = uPoint}, pszName);
    });
}

void RM_ANF_Close(FenceDevice device, ZOLSRV_FENCE& hFence)
{
    if (hFence != kNoFence && RM_FenceDestroy(device.hConnection, hFence) != ZOLSRV_OK)
        NJ_ERROR("RM_ANF_Close(%d) failed to close handle.", hFence);
    hFence = kNoFence;
}

ZOLSRV_FENCE RM_ANF_Dup(FenceDevice device, ZOLSRV_FENCE hFence)
{
    ZOLSRV_FENCE hCopy = kNoFence;
    // kNoFence is its own duplicate and needs no call. Success without a handle is treated as a
    // failure, since returning kNoFence at once would tell the caller that the fence had
    // signalled.
    if (hFence == kNoFence || (RM_FenceDup(device.hConnection, hFence, hCopy) == ZOLSRV_OK && hCopy != kNoFence))
        return hCopy;
    NJ_ERROR("RM_ANF_Dup(%d) failed to allocate handle. Block-waiting on fence", hFence);
    RM_ANF_Wait(device, hFence);
    return kNoFence;
}

ZOLSRV_FENCE RM_ANF_Merge(FenceDevice device, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB, FenceInput eA, FenceInput eB)
{
    // Drops an input that has already signalled, which makes the merge unnecessary. If A has
    // signalled, B is not polled and becomes the sole input. Equal handles are left out because
    // closing A would also close the handle that B still names.
    if (!device.bNoPruning && hFenceA != kNoFence && hFenceB != kNoFence && hFenceA != hFenceB) {
        if (RM_ANF_IsSignalled(device, hFenceA))
            Dispose(device, hFenceA, eA);
        else if (RM_ANF_IsSignalled(device, hFenceB))
            Dispose(device, hFenceB, eB);
    }
    // Reached with kNoFence from the caller or from the pruning above. Two absent fences give
    // kNoFence.
    if (hFenceA == kNoFence)
        return UseAlone(device, hFenceB, eB);
    if (hFenceB == kNoFence)
        return UseAlone(device, hFenceA, eA);

    ZOLSRV_FENCE hMerged = kNoFence;
    if (RM_FenceMerge(device.hConnection, hFenceA, hFenceB, "", hMerged) != ZOLSRV_OK || hMerged == kNoFence) {
        NJ_ERROR("RM_ANF_Merge(%d,%d) failed to allocate handle. Block-waiting on both fences", hFenceA, hFenceB);
        // Both waits come before the inputs are disposed of, because closing them first would
        // leave nothing to wait on.
        RM_ANF_Wait(device, hFenceA);
        RM_ANF_Wait(device, hFenceB);
        hMerged = kNoFence;
    }
    // One handle given twice is closed once.
    if (hFenceA != hFenceB || eB == FenceInput::Keep)
        Dispose(device, hFenceA, eA);
    Dispose(device, hFenceB, eB);
    return hMerged;
}

void RM_ANF_Wait(FenceDevice device, ZOLSRV_FENCE hFence)
{
    RM_FenceWait(device.hConnection, hFence, kWaitForever);
}

bool RM_ANF_IsSignalled(FenceDevice device, ZOLSRV_FENCE hFence)
{
    // A timeout of 0 polls. An error counts as not signalled, so a merge keeps such a fence
    // instead of dropping it.
    return RM_FenceWait(device.hConnection, hFence, 0) == ZOLSRV_OK;
}

ZOLSRV_EVENT RM_GetGlobalEventHandle(ZOLSRV_CONNECTION hConnection)
{
    ZOLSRV_EVENT hEvent = nullptr;
    if (const ZOLSRV_ERROR eError = ZOLSRVAcquireGlobalEventHandle(hConnection, &hEvent)) {
        NJ_ERROR("%s: Failed to acquire Global Event Handle (%u)", __func__, eError);
        return nullptr;
    }
    return hEvent;
}

void RM_ReleaseGlobalEventHandle(FenceDevice device, ZOLSRV_EVENT hEvent)
{
    if (const ZOLSRV_ERROR eError = ZOLSRVReleaseGlobalEventHandle(device.hConnection, hEvent))
        NJ_ERROR("%s: Failed to release Global Event Handle (%u)", __func__, eError);
}

bool RM_WaitEventWithTimeout(ZOLSRV_CONNECTION hConnection, ZOLSRV_EVENT hEvent, uint64_t& uStartTime)
{
    const uint64_t uNow = ZOLSRVClockus64();
    // 0 marks a wait that has not begun. The caller must pass the same variable at each step, or
    // the elapsed time never accumulates.
    if (uStartTime == 0)
        uStartTime = uNow;
    if (uNow - uStartTime > kLongestWaitMicroseconds) {
        ZOLSRVClientEvent(DriverEvent::WaitTimedOut, hConnection, nullptr);
        // Lets the same variable start a new wait.
        uStartTime = 0;
        return false;
    }

    if (hEvent)
        ZOLSRVEventObjectWait(hConnection, hEvent);
    else
        ZOLSRVWaitus(kPollSleepMicroseconds);
    // True says only that one step has passed; the caller has to test its own condition again.
    return true;
}
