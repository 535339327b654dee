#include "common/services/resource_manager.h"
#include "sim/egl/display.h"

using namespace sim::egl;

namespace {

// How often a client wait looks whether its sync object has been destroyed, which ends the wait.
constexpr uint32_t kDestroyCheckMilliseconds = 5;

uint32_t Milliseconds(EGLTimeKHR uNanoseconds)
{
    constexpr EGLTimeKHR kNanosecondsPerMillisecond = 1'000'000;
    return static_cast<uint32_t>(std::min<EGLTimeKHR>(uNanoseconds / kNanosecondsPerMillisecond, kWaitForever));
}

// A wait on an unsignalled sync object, made under the display mutex and run without it. It holds a fence of its own
// and keeps the screen open until it ends, so neither a destroyed sync object nor eglTerminate frees what it uses.
class ClientWait {
public:
    ClientWait(Display& display, const Sync& sync)
        : m_display(display), m_screen(*display.psScreen), m_pbDestroyed(sync.pbDestroyed),
          m_hFence(RM_ANF_Dup(m_screen, sync.hFence))
    {
        ++m_display.uClientWaits;
    }
    ClientWait(const ClientWait&) = delete;
    ClientWait& operator=(const ClientWait&) = delete;
    ~ClientWait()
    {
        RM_ANF_Close(m_screen, m_hFence);
        --m_display.uClientWaits;
        m_display.uClientWaits.notify_all();
    }

    // A sync object destroyed during the wait ends it as if it had signalled.
    EGLint Run(uint32_t uTimeoutMs) const
    {
        for (uint32_t uLeft = uTimeoutMs; !m_pbDestroyed->load();) {
            const uint32_t uSlice = std::min(uLeft, kDestroyCheckMilliseconds);
            if (m_hFence == kNoFence || ZOLSRVFenceWaitI(m_screen.hConnection, m_hFence, uSlice) == ZOLSRV_OK)
                break;
            if (uLeft != kWaitForever)
                uLeft -= uSlice;
            if (uLeft == 0)
                return EGL_TIMEOUT_EXPIRED_KHR;
        }
        return EGL_CONDITION_SATISFIED_KHR;
    }

private:
    Display& m_display;
    const EGLScreenRecord& m_screen;
    const std::shared_ptr<std::atomic<bool>> m_pbDestroyed;
    ZOLSRV_FENCE m_hFence;
};

} // namespace

// The interface table has no function that frees a sync object.
void sim::egl::FreeSync(Display& display, Sync& sync)
{
    EGLScreenRecord& screen = *display.psScreen;
    *sync.pbDestroyed = true;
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
    std::optional<ClientWait> wait;
    const EGLint eResult = WithDisplay(hDisplay, [&](Display& display) -> EGLint {
        const Sync& sync = Find(display.syncs, hSync, EGL_BAD_PARAMETER);
        if (RM_ANF_IsSignalled(*display.psScreen, sync.hFence))
            return EGL_CONDITION_SATISFIED_KHR;
        wait.emplace(display, sync);
        return EGL_FALSE;
    });
    return wait ? wait->Run(Milliseconds(uTimeout)) : eResult;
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
