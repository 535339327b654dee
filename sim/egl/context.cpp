#include "sim/egl/display.h"

using namespace sim::egl;

namespace {

template <typename... Objects>
void MarkCurrent(bool bCurrent, Objects*... objects)
{
    ((objects->bCurrent = bCurrent), ...);
}

// Leaves what was current for the caller to collect.
void Unbind()
{
    ThreadState& thread = ThisThread();
    if (!thread.psContext)
        return;

    // The GL library neither flushes nor lets go of a surface by itself.
    GLES1Context* psClient = thread.psContext->psClient;
    const bool bTearingDown = thread.psDraw->bDestroyed || thread.psContext->bDestroyed;
    GL().pfnFlushBuffersGC(psClient, nullptr, /*bFlushOthers=*/true, /*bEndOfFrame=*/false, bTearingDown, nullptr);
    if (thread.psDraw->bDestroyed)
        GL().pfnReleaseSurfaceGC(psClient);
    GL().pfnMakeUnCurrentGC();

    MarkCurrent(false, thread.psContext, thread.psDraw, thread.psRead);
    thread = {.eError = thread.eError};
}

void MakeCurrent(Display& display, Context& context, Surface& draw, Surface& read)
{
    ThreadState& thread = ThisThread();
    Require(!context.bCurrent || &context == thread.psContext, EGL_BAD_ACCESS);
    for (const Surface* psSurface : {&draw, &read})
        Require(!psSurface->bCurrent || psSurface == thread.psDraw || psSurface == thread.psRead, EGL_BAD_ACCESS);

    ReleaseCurrent(display);
    const FramebufferConfig sConfig = sim::ConfigOf(*draw.psDrawable);
    Require(GL().pfnMakeCurrentGC(draw.psDrawable, read.psDrawable, context.psClient, &sConfig) ==
                MakeCurrentResult::Success,
            EGL_BAD_MATCH);
    MarkCurrent(true, &context, &draw, &read);
    thread = {EGL_SUCCESS, &context, &draw, &read};
}

} // namespace

void sim::egl::ReleaseCurrent(Display& display)
{
    Unbind();
    CollectGarbage(display);
}

Context& sim::egl::CurrentContext(EGLint eErrorWithout)
{
    Require(ThisThread().psContext, eErrorWithout);
    return *ThisThread().psContext;
}

GLES1Context& sim::ClientContextOf(EGLContext hContext)
{
    return *static_cast<Context*>(hContext)->psClient;
}

EGLContext eglCreateContext(EGLDisplay hDisplay, EGLConfig hConfig, EGLContext hShare, const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLContext {
        Context context{.psConfig = &FindConfig(hConfig)};
        const Context* psShare = hShare ? &Find(display.contexts, hShare, EGL_BAD_CONTEXT) : nullptr;
        ForEachAttribute(piAttributes, [](EGLint eName, EGLint iValue) {
            Require(eName == EGL_CONTEXT_CLIENT_VERSION, EGL_BAD_ATTRIBUTE);
            Require(iValue == 1, EGL_BAD_CONFIG);
        });

        const GLESContextAttributes sAttributes{.bExternalImages = true, .uClientId = ++display.uLastClientId};
        context.uShareGroup = psShare ? psShare->uShareGroup : sAttributes.uClientId;
        Require(
            GL().pfnCreateGC(display.psScreen, &context.psClient, &sAttributes, psShare ? psShare->psClient : nullptr),
            EGL_BAD_ALLOC);
        return &display.contexts.emplace_back(context);
    });
}

EGLBoolean eglDestroyContext(EGLDisplay hDisplay, EGLContext hContext)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Find(display.contexts, hContext, EGL_BAD_CONTEXT).bDestroyed = true;
        CollectGarbage(display);
        return true;
    });
}

EGLBoolean eglMakeCurrent(EGLDisplay hDisplay, EGLSurface hDraw, EGLSurface hRead, EGLContext hContext)
{
    // Releasing also works on a display that has been terminated.
    if (hDisplay == &TheDisplay() && !hContext && !hDraw && !hRead)
        return eglReleaseThread();

    return WithDisplay(hDisplay, [&](Display& display) {
        Require(hContext && hDraw && hRead, EGL_BAD_MATCH);
        Context& context = Find(display.contexts, hContext, EGL_BAD_CONTEXT);
        MakeCurrent(display, context, Find(display.surfaces, hDraw, EGL_BAD_SURFACE),
                    Find(display.surfaces, hRead, EGL_BAD_SURFACE));
        return true;
    });
}

// These cannot fail, and like every EGL call they leave EGL_SUCCESS as the thread's error.
EGLContext eglGetCurrentContext()
{
    ThisThread().eError = EGL_SUCCESS;
    return ThisThread().psContext;
}

EGLDisplay eglGetCurrentDisplay()
{
    ThisThread().eError = EGL_SUCCESS;
    return ThisThread().psContext ? &TheDisplay() : EGL_NO_DISPLAY;
}

EGLSurface eglGetCurrentSurface(EGLint eWhich)
{
    ThisThread().eError = EGL_SUCCESS;
    return eWhich == EGL_READ ? ThisThread().psRead : ThisThread().psDraw;
}

// Only this thread's context is flushed, so the display mutex is not taken.
EGLBoolean eglWaitClient()
{
    ThreadState& thread = ThisThread();
    const bool bFlushed =
        !thread.psContext ||
        GL().pfnFlushBuffersGC(thread.psContext->psClient, nullptr, /*bFlushOthers=*/true,
                               /*bEndOfFrame=*/false, /*bWait=*/true, nullptr) == FlushResult::Success;
    thread.eError = bFlushed ? EGL_SUCCESS : EGL_BAD_ALLOC;
    return bFlushed;
}

EGLBoolean eglQueryContext(EGLDisplay hDisplay, EGLContext hContext, EGLint eAttribute, EGLint* piValue)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        const Context& context = Find(display.contexts, hContext, EGL_BAD_CONTEXT);
        switch (eAttribute) {
        case EGL_CONFIG_ID: *piValue = *ConfigAttribute(*context.psConfig, EGL_CONFIG_ID); return true;
        case EGL_CONTEXT_CLIENT_TYPE: *piValue = EGL_OPENGL_ES_API; return true;
        case EGL_CONTEXT_CLIENT_VERSION: *piValue = 1; return true;
        // What is rendered into: a window asked to be single-buffered still renders into a buffer that a swap
        // presents, and a pbuffer is a back buffer.
        case EGL_RENDER_BUFFER: *piValue = context.bCurrent ? EGL_BACK_BUFFER : EGL_NONE; return true;
        default: throw Failure{EGL_BAD_ATTRIBUTE};
        }
    });
}

// OpenGL ES is the only client API, so waiting for GL is waiting for the client.
EGLBoolean eglWaitGL()
{
    return eglWaitClient();
}

// The stand-in window system does not render, so there is nothing of it to wait for.
EGLBoolean eglWaitNative(EGLint eEngine)
{
    ThisThread().eError = eEngine == EGL_CORE_NATIVE_ENGINE ? EGL_SUCCESS : EGL_BAD_PARAMETER;
    return ThisThread().eError == EGL_SUCCESS;
}
