#include "common/services/resource_manager.h"
#include "sim/egl/display.h"

using namespace sim::egl;

namespace {

uint32_t Milliseconds(EGLTimeKHR uNanoseconds)
{
    constexpr EGLTimeKHR kNanosecondsPerMillisecond = 1'000'000;
    return static_cast<uint32_t>(std::min<EGLTimeKHR>(uNanoseconds / kNanosecondsPerMillisecond, kWaitForever));
}

} // namespace

// The interface table has no function that frees a sync object.
void sim::egl::FreeSync(Display& display, Sync& sync)
{
    EGLScreenRecord& screen = *display.psScreen;
    RM_ANF_Close(screen, sync.hFence);
    {
        const ScopedLock lock(screen.psRMContext->hMutex);
        RMTask_Release({screen.psRMContext, screen.hConnection}, sync.psTask);
    }
    display.syncs.remove_if([&](const Sync& other) { return &other == &sync; });
}

EGLSyncKHR eglCreateSyncKHR(EGLDisplay hDisplay, EGLenum eType, const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLSyncKHR {
        Require(eType == EGL_SYNC_FENCE_KHR && (!piAttributes || *piAttributes == EGL_NONE), EGL_BAD_ATTRIBUTE);
        Sync sync;
        Require(GL().pfnCreateFenceGC(CurrentContext(EGL_BAD_MATCH).psClient, &sync.psTask, &sync.hFence, true),
                EGL_BAD_ALLOC);
        return &display.syncs.emplace_back(sync);
    });
}

EGLBoolean eglDestroySyncKHR(EGLDisplay hDisplay, EGLSyncKHR hSync)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        FreeSync(display, Find(display.syncs, hSync, EGL_BAD_PARAMETER));
        return true;
    });
}

EGLint eglClientWaitSyncKHR(EGLDisplay hDisplay, EGLSyncKHR hSync, EGLint, EGLTimeKHR uTimeout)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLint {
        // A copy, because another thread may destroy the sync object during the wait.
        const EGLScreenRecord& screen = *display.psScreen;
        ZOLSRV_FENCE hFence = RM_ANF_Dup(screen, Find(display.syncs, hSync, EGL_BAD_PARAMETER).hFence);
        bool bSignalled = hFence == kNoFence;
        if (!bSignalled) {
            WithoutDisplayMutex([&] {
                bSignalled = ZOLSRVFenceWaitI(screen.hConnection, hFence, Milliseconds(uTimeout)) == ZOLSRV_OK;
            });
            RM_ANF_Close(screen, hFence);
        }
        return bSignalled ? EGL_CONDITION_SATISFIED_KHR : EGL_TIMEOUT_EXPIRED_KHR;
    });
}

EGLint eglWaitSyncKHR(EGLDisplay hDisplay, EGLSyncKHR hSync, EGLint iFlags)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLint {
        const Sync& sync = Find(display.syncs, hSync, EGL_BAD_PARAMETER);
        Require(iFlags == 0, EGL_BAD_PARAMETER);
        Require(GL().pfnWaitFenceGC(CurrentContext(EGL_BAD_MATCH).psClient, sync.psTask, kNoFence), EGL_BAD_ALLOC);
        return EGL_TRUE;
    });
}

EGLBoolean eglGetSyncAttribKHR(EGLDisplay hDisplay, EGLSyncKHR hSync, EGLint eAttribute, EGLint* piValue)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        const Sync& sync = Find(display.syncs, hSync, EGL_BAD_PARAMETER);
        switch (eAttribute) {
        case EGL_SYNC_TYPE_KHR: *piValue = EGL_SYNC_FENCE_KHR; return true;
        case EGL_SYNC_CONDITION_KHR: *piValue = EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR; return true;
        case EGL_SYNC_STATUS_KHR:
            *piValue = RM_ANF_IsSignalled(*display.psScreen, sync.hFence) ? EGL_SIGNALED_KHR : EGL_UNSIGNALED_KHR;
            return true;
        default: throw Failure{EGL_BAD_ATTRIBUTE};
        }
    });
}
