#include "common/services/fence.h"
#include "sim/egl/display.h"

using namespace sim::egl;

namespace {

void TakePlanes(sim::DrawableDesc& sDesc, const Config& config)
{
    sDesc.eFormat = config.eFormat;
    sDesc.uDepthBits = config.uDepthBits;
    sDesc.uStencilBits = config.uStencilBits;
}

EGLSurface AddSurface(Display& display, Surface surface, const sim::DrawableDesc& sDesc)
{
    surface.psDrawable = sim::CreateDrawable(*display.psScreen, sDesc);
    Require(surface.psDrawable, EGL_BAD_ALLOC);
    return &display.surfaces.emplace_back(surface);
}

// A pbuffer larger than the maxima is not had, but with EGL_LARGEST_PBUFFER it is as large as they allow.
void LimitPbufferSize(sim::DrawableDesc& sDesc, const Surface& surface, bool bLargest)
{
    if (sDesc.uWidth <= kMaxPbufferSize && sDesc.uHeight <= kMaxPbufferSize &&
        uint64_t{sDesc.uWidth} * sDesc.uHeight <= kMaxPbufferPixels)
        return;
    if (bLargest) {
        sDesc.uWidth = std::min<uint32_t>(sDesc.uWidth, kMaxPbufferSize);
        sDesc.uHeight = std::min<uint32_t>(sDesc.uHeight, kMaxPbufferSize);
        return;
    }
    // No texture can have that size; any other pbuffer lacks the resources.
    Require(surface.eTextureFormat == EGL_NO_TEXTURE, EGL_BAD_MATCH);
    throw Failure{EGL_BAD_ALLOC};
}

Surface& FindTextureSurface(Display& display, EGLSurface hSurface, EGLint eBuffer)
{
    Surface& surface = Find(display.surfaces, hSurface, EGL_BAD_SURFACE);
    Require(eBuffer == EGL_BACK_BUFFER, EGL_BAD_PARAMETER);
    Require(surface.eTextureFormat != EGL_NO_TEXTURE, EGL_BAD_MATCH);
    return surface;
}

} // namespace

EGLDrawable& sim::DrawableOf(EGLSurface hSurface)
{
    return *static_cast<Surface*>(hSurface)->psDrawable;
}

EGLSurface eglCreateWindowSurface(EGLDisplay hDisplay, EGLConfig hConfig, EGLNativeWindowType hWindow,
                                  const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        const Config& config = FindConfig(hConfig);
        Require(hWindow, EGL_BAD_NATIVE_WINDOW);
        ForEachAttribute(piAttributes,
                         [](EGLint eName, EGLint) { Require(eName == EGL_RENDER_BUFFER, EGL_BAD_ATTRIBUTE); });

        sim::DrawableDesc sDesc = *reinterpret_cast<const sim::DrawableDesc*>(hWindow);
        if (sDesc.eFormat == PixelFormat::None)
            TakePlanes(sDesc, config);
        return AddSurface(display, {.psConfig = &config, .bWindow = true}, sDesc);
    });
}

EGLSurface eglCreatePbufferSurface(EGLDisplay hDisplay, EGLConfig hConfig, const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface surface{.psConfig = &FindConfig(hConfig)};
        sim::DrawableDesc sDesc{.uWidth = 0, .uHeight = 0};
        bool bLargest = false;
        TakePlanes(sDesc, *surface.psConfig);
        ForEachAttribute(piAttributes, [&](EGLint eName, EGLint iValue) {
            Require(iValue >= 0, EGL_BAD_PARAMETER);
            if (eName == EGL_WIDTH || eName == EGL_HEIGHT)
                (eName == EGL_WIDTH ? sDesc.uWidth : sDesc.uHeight) = static_cast<uint32_t>(iValue);
            else if (eName == EGL_TEXTURE_FORMAT)
                surface.eTextureFormat = iValue;
            else if (eName == EGL_LARGEST_PBUFFER)
                bLargest = iValue != EGL_FALSE;
            else
                Require(eName == EGL_TEXTURE_TARGET, EGL_BAD_ATTRIBUTE);
        });
        LimitPbufferSize(sDesc, surface, bLargest);
        return AddSurface(display, surface, sDesc);
    });
}

EGLBoolean eglDestroySurface(EGLDisplay hDisplay, EGLSurface hSurface)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Find(display.surfaces, hSurface, EGL_BAD_SURFACE).bDestroyed = true;
        CollectGarbage(display);
        return true;
    });
}

EGLBoolean eglQuerySurface(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eAttribute, EGLint* piValue)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        const Surface& surface = Find(display.surfaces, hSurface, EGL_BAD_SURFACE);
        const sim::DrawableDesc& sDesc = sim::DescOf(*surface.psDrawable);
        switch (eAttribute) {
        case EGL_WIDTH: *piValue = static_cast<EGLint>(sDesc.uWidth); return true;
        case EGL_HEIGHT: *piValue = static_cast<EGLint>(sDesc.uHeight); return true;
        case EGL_TEXTURE_FORMAT: *piValue = surface.eTextureFormat; return true;
        case EGL_CONFIG_ID: *piValue = *ConfigAttribute(*surface.psConfig, EGL_CONFIG_ID); return true;
        default: throw Failure{EGL_BAD_ATTRIBUTE};
        }
    });
}

EGLBoolean eglSwapBuffers(EGLDisplay hDisplay, EGLSurface hSurface)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        const Surface& surface = Find(display.surfaces, hSurface, EGL_BAD_SURFACE);
        Require(&surface == ThisThread().psDraw, EGL_BAD_SURFACE);
        if (!surface.bWindow)
            return true;

        FlushResult eResult{};
        WithoutDisplayMutex([&] {
            ZOLSRV_FENCE hRendered = kNoFence;
            eResult = GL().pfnFlushBuffersGC(ThisThread().psContext->psClient, &sim::SurfaceOf(*surface.psDrawable),
                                             /*bFlushOthers=*/true, /*bEndOfFrame=*/true, /*bWait=*/false, &hRendered);
            RM_ANF_Wait(*display.psScreen, hRendered);
            RM_ANF_Close(*display.psScreen, hRendered);
        });
        Require(eResult == FlushResult::Success, EGL_BAD_ALLOC);
        sim::SwapDrawable(*surface.psDrawable);
        return true;
    });
}

// Nothing is displayed, so there is no refresh to wait for.
EGLBoolean eglSwapInterval(EGLDisplay hDisplay, EGLint)
{
    return WithDisplay(hDisplay, [](Display&) { return CurrentContext(EGL_BAD_CONTEXT).bCurrent; });
}

EGLBoolean eglBindTexImage(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eBuffer)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface& surface = FindTextureSurface(display, hSurface, eBuffer);
        Require(!surface.psBoundTexture, EGL_BAD_ACCESS);
        GLES1Context* psClient = CurrentContext(EGL_BAD_CONTEXT).psClient;

        // The texture's uses are not tied to the surface's renders, so those have to finish first. A frame that another
        // thread has open on the surface stays its own; what the texture shows of it is undefined.
        GL().pfnFlushBuffersGC(psClient, &sim::SurfaceOf(*surface.psDrawable), /*bFlushOthers=*/false,
                               /*bEndOfFrame=*/false, /*bWait=*/true, nullptr);
        Require(GL().pfnBindTexImage(psClient, surface.psDrawable, &surface.psBoundTexture), EGL_BAD_MATCH);
        return true;
    });
}

EGLBoolean eglReleaseTexImage(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eBuffer)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface& surface = FindTextureSurface(display, hSurface, eBuffer);
        if (surface.psBoundTexture) {
            GL().pfnReleaseTexImage(CurrentContext(EGL_BAD_CONTEXT).psClient, surface.psDrawable,
                                    &surface.psBoundTexture);
        }
        return true;
    });
}
