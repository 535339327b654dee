// Native fences and timelines with their client events. A function that returns a fence gives the caller a handle to
// close. Handles belong to the thread that holds them, so nothing here takes a lock.
#pragma once

#include "platform/screen_record.h"
#include "platform/services/sync.h"

// The services' calls, each followed by its event; they answer the services' result.
ZOLSRV_ERROR RM_FenceDup(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, ZOLSRV_FENCE& hCopy);
ZOLSRV_ERROR RM_FenceMerge(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB,
                           const char* pszName, ZOLSRV_FENCE& hMerged);
ZOLSRV_ERROR RM_FenceDestroy(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence);
ZOLSRV_ERROR RM_FenceWait(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, uint32_t uTimeoutMs);
ZOLSRV_ERROR RM_TimelineCreate(ZOLSRV_CONNECTION hConnection, const char* pszName, ZOLSRV_TIMELINE& hTimeline);
ZOLSRV_ERROR RM_TimelineAdvance(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline);
ZOLSRV_ERROR RM_TimelineDestroy(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline);
// A fence on the timeline's next point.
ZOLSRV_ERROR RM_SignalledFence(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline, ZOLSRV_FENCE& hFence,
                               const char* pszName = "RM_SignalledFence");

// What the operations below need of a device; a connection or a screen record converts to it.
struct FenceDevice {
    FenceDevice(ZOLSRV_CONNECTION hDeviceConnection) : hConnection(hDeviceConnection) {}
    FenceDevice(const EGLScreenRecord& screen)
        : hConnection(screen.hConnection), bNoPruning(screen.psConfig->bNoFencePruning)
    {}

    ZOLSRV_CONNECTION hConnection;
    bool bNoPruning = false;
};

enum class FenceInput { Keep, Close };

// These cannot fail: when no handle can be made they wait for their inputs, which makes kNoFence a true answer.
void RM_ANF_Close(FenceDevice device, ZOLSRV_FENCE& hFence);
ZOLSRV_FENCE RM_ANF_Dup(FenceDevice device, ZOLSRV_FENCE hFence);
ZOLSRV_FENCE RM_ANF_Merge(FenceDevice device, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB, FenceInput eA, FenceInput eB);
void RM_ANF_Wait(FenceDevice device, ZOLSRV_FENCE hFence);
bool RM_ANF_IsSignalled(FenceDevice device, ZOLSRV_FENCE hFence);

// Null on failure.
ZOLSRV_EVENT RM_GetGlobalEventHandle(ZOLSRV_CONNECTION hConnection);
void RM_ReleaseGlobalEventHandle(FenceDevice device, ZOLSRV_EVENT hEvent);

// One step of a polling wait: on the event, or a short sleep without one. The start time is 0 at first. False once the
// whole wait has timed out.
bool RM_WaitEventWithTimeout(ZOLSRV_CONNECTION hConnection, ZOLSRV_EVENT hEvent, uint64_t& uStartTime);

inline constexpr uint32_t kPollSleepMicroseconds = 100;
