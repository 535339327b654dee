#include "common/services/fence.h"
#include "sim/egl/display.h"

#include <span>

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

bool HasSurfaceBits(const Config& config, EGLint uBits)
{
    return (*ConfigAttribute(config, EGL_SURFACE_TYPE) & uBits) == uBits;
}

// An attribute of a default and one other value, which needs its bit in the config's surface type.
struct Choice {
    EGLint eName;
    EGLint Surface::*peField;
    EGLint eDefault;
    EGLint eOther;
    EGLint uOtherBit;
};

// The OpenVG attributes, which every kind of surface takes when it is made.
constexpr Choice kVGChoices[] = {
    {EGL_VG_COLORSPACE, &Surface::eVGColorspace, EGL_VG_COLORSPACE_sRGB, EGL_VG_COLORSPACE_LINEAR,
     EGL_VG_COLORSPACE_LINEAR_BIT},
    {EGL_VG_ALPHA_FORMAT, &Surface::eVGAlphaFormat, EGL_VG_ALPHA_FORMAT_NONPRE, EGL_VG_ALPHA_FORMAT_PRE,
     EGL_VG_ALPHA_FORMAT_PRE_BIT},
};

// What eglSurfaceAttrib sets besides the mipmap level. Contents that are kept also serve a surface whose contents may
// be lost, so any surface can be asked to lose them.
constexpr Choice kSettableChoices[] = {
    {EGL_MULTISAMPLE_RESOLVE, &Surface::eMultisampleResolve, EGL_MULTISAMPLE_RESOLVE_DEFAULT,
     EGL_MULTISAMPLE_RESOLVE_BOX, EGL_MULTISAMPLE_RESOLVE_BOX_BIT},
    {EGL_SWAP_BEHAVIOR, &Surface::eSwapBehavior, EGL_BUFFER_DESTROYED, EGL_BUFFER_PRESERVED,
     EGL_SWAP_BEHAVIOR_PRESERVED_BIT},
};

// False when the table has no such attribute.
bool TakeChoice(std::span<const Choice> choices, Surface& surface, EGLint eName, EGLint iValue, EGLint eBadValue)
{
    const auto psChoice = std::ranges::find(choices, eName, &Choice::eName);
    if (psChoice == choices.end())
        return false;
    Require(iValue == psChoice->eDefault || iValue == psChoice->eOther, eBadValue);
    Require(iValue == psChoice->eDefault || HasSurfaceBits(*surface.psConfig, psChoice->uOtherBit), EGL_BAD_MATCH);
    surface.*psChoice->peField = iValue;
    return true;
}

bool TakeVGAttribute(Surface& surface, EGLint eName, EGLint iValue)
{
    return TakeChoice(kVGChoices, surface, eName, iValue, EGL_BAD_ATTRIBUTE);
}

void TakePbufferAttribute(Surface& surface, sim::DrawableDesc& sDesc, EGLint eName, EGLint iValue)
{
    if (TakeVGAttribute(surface, eName, iValue))
        return;
    switch (eName) {
    case EGL_WIDTH:
    case EGL_HEIGHT:
        Require(iValue >= 0, EGL_BAD_PARAMETER);
        (eName == EGL_WIDTH ? sDesc.uWidth : sDesc.uHeight) = static_cast<uint32_t>(iValue);
        return;
    case EGL_LARGEST_PBUFFER: surface.bLargestPbuffer = iValue != EGL_FALSE; return;
    case EGL_TEXTURE_FORMAT:
        Require(iValue == EGL_NO_TEXTURE || iValue == EGL_TEXTURE_RGB || iValue == EGL_TEXTURE_RGBA, EGL_BAD_ATTRIBUTE);
        surface.eTextureFormat = iValue;
        return;
    case EGL_TEXTURE_TARGET:
        Require(iValue == EGL_NO_TEXTURE || iValue == EGL_TEXTURE_2D, EGL_BAD_ATTRIBUTE);
        surface.eTextureTarget = iValue;
        return;
    case EGL_MIPMAP_TEXTURE:
        Require(iValue == EGL_FALSE || iValue == EGL_TRUE, EGL_BAD_ATTRIBUTE);
        surface.bMipmapTexture = iValue == EGL_TRUE;
        return;
    default: throw Failure{EGL_BAD_ATTRIBUTE};
    }
}

// A texture needs both a format and a target, and a format that the config can be bound as.
void CheckTextureAttributes(const Surface& surface)
{
    Require((surface.eTextureFormat == EGL_NO_TEXTURE) == (surface.eTextureTarget == EGL_NO_TEXTURE), EGL_BAD_MATCH);
    if (surface.eTextureFormat == EGL_NO_TEXTURE)
        return;
    const EGLint eBinding =
        surface.eTextureFormat == EGL_TEXTURE_RGB ? EGL_BIND_TO_TEXTURE_RGB : EGL_BIND_TO_TEXTURE_RGBA;
    Require(*ConfigAttribute(*surface.psConfig, eBinding) == EGL_TRUE, EGL_BAD_ATTRIBUTE);
    // The GL library binds a drawable as one level, so there is no storage for the levels below it.
    Require(!surface.bMipmapTexture, EGL_BAD_ALLOC);
}

// A pbuffer larger than the maxima is not had, but with EGL_LARGEST_PBUFFER it is as large as they allow.
void LimitPbufferSize(sim::DrawableDesc& sDesc, const Surface& surface)
{
    if (sDesc.uWidth <= kMaxPbufferSize && sDesc.uHeight <= kMaxPbufferSize &&
        uint64_t{sDesc.uWidth} * sDesc.uHeight <= kMaxPbufferPixels)
        return;
    if (surface.bLargestPbuffer) {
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
        Surface surface{.psConfig = &FindConfig(hConfig), .bWindow = true};
        Require(hWindow, EGL_BAD_NATIVE_WINDOW);
        ForEachAttribute(piAttributes, [&](EGLint eName, EGLint iValue) {
            if (TakeVGAttribute(surface, eName, iValue))
                return;
            Require(eName == EGL_RENDER_BUFFER, EGL_BAD_ATTRIBUTE);
            Require(iValue == EGL_BACK_BUFFER || iValue == EGL_SINGLE_BUFFER, EGL_BAD_ATTRIBUTE);
            surface.eRenderBuffer = iValue;
        });

        sim::DrawableDesc sDesc = *reinterpret_cast<const sim::DrawableDesc*>(hWindow);
        if (sDesc.eFormat == PixelFormat::None)
            TakePlanes(sDesc, *surface.psConfig);
        surface.eSwapBehavior = sDesc.bPreserved ? EGL_BUFFER_PRESERVED : EGL_BUFFER_DESTROYED;
        return AddSurface(display, surface, sDesc);
    });
}

EGLSurface eglCreatePbufferSurface(EGLDisplay hDisplay, EGLConfig hConfig, const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface surface{.psConfig = &FindConfig(hConfig)};
        // A pbuffer is never shown, so its rows are stored as a texture's are, bottom row first: bound as a texture,
        // its lower left corner is the texture's origin.
        sim::DrawableDesc sDesc{.uWidth = 0, .uHeight = 0, .eOrientation = SurfaceOrientation::BottomUp};
        TakePlanes(sDesc, *surface.psConfig);
        ForEachAttribute(piAttributes,
                         [&](EGLint eName, EGLint iValue) { TakePbufferAttribute(surface, sDesc, eName, iValue); });
        CheckTextureAttributes(surface);
        LimitPbufferSize(sDesc, surface);

        // A pbuffer without pixels, as EGL makes one by default, can be current: the GL library then draws into
        // framebuffer objects only.
        if (sDesc.uWidth == 0 || sDesc.uHeight == 0)
            sDesc.uFlags |= DrawableFlag::Unusable;
        return AddSurface(display, surface, sDesc);
    });
}

// The stand-in window system has no pixmaps, so no config renders to one.
EGLSurface eglCreatePixmapSurface(EGLDisplay hDisplay, EGLConfig hConfig, EGLNativePixmapType, const EGLint*)
{
    return WithDisplay(hDisplay, [&](Display&) -> EGLSurface {
        Require(HasSurfaceBits(FindConfig(hConfig), EGL_PIXMAP_BIT), EGL_BAD_MATCH);
        throw Failure{EGL_BAD_NATIVE_PIXMAP};
    });
}

// OpenVG images are the only client buffers that EGL knows, and there is no OpenVG here.
EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay hDisplay, EGLenum, EGLClientBuffer, EGLConfig hConfig,
                                            const EGLint*)
{
    return WithDisplay(hDisplay, [&](Display&) -> EGLSurface {
        FindConfig(hConfig);
        throw Failure{EGL_BAD_PARAMETER};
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
        case EGL_CONFIG_ID: *piValue = *ConfigAttribute(*surface.psConfig, EGL_CONFIG_ID); return true;
        case EGL_WIDTH: *piValue = static_cast<EGLint>(sDesc.uWidth); return true;
        case EGL_HEIGHT: *piValue = static_cast<EGLint>(sDesc.uHeight); return true;
        // Nothing is displayed, so there is no display to measure.
        case EGL_HORIZONTAL_RESOLUTION:
        case EGL_VERTICAL_RESOLUTION:
        case EGL_PIXEL_ASPECT_RATIO: *piValue = EGL_UNKNOWN; return true;
        case EGL_RENDER_BUFFER: *piValue = surface.eRenderBuffer; return true;
        case EGL_SWAP_BEHAVIOR: *piValue = surface.eSwapBehavior; return true;
        case EGL_MULTISAMPLE_RESOLVE: *piValue = surface.eMultisampleResolve; return true;
        case EGL_VG_COLORSPACE: *piValue = surface.eVGColorspace; return true;
        case EGL_VG_ALPHA_FORMAT: *piValue = surface.eVGAlphaFormat; return true;
        default: break;
        }

        // These belong to pbuffers: of a window the call succeeds and leaves the value alone.
        const std::optional<EGLint> iPbufferValue = [&]() -> std::optional<EGLint> {
            switch (eAttribute) {
            case EGL_LARGEST_PBUFFER: return surface.bLargestPbuffer;
            case EGL_TEXTURE_FORMAT: return surface.eTextureFormat;
            case EGL_TEXTURE_TARGET: return surface.eTextureTarget;
            case EGL_MIPMAP_TEXTURE: return surface.bMipmapTexture;
            case EGL_MIPMAP_LEVEL: return surface.iMipmapLevel;
            default: throw Failure{EGL_BAD_ATTRIBUTE};
            }
        }();
        if (!surface.bWindow)
            *piValue = *iPbufferValue;
        return true;
    });
}

EGLBoolean eglSurfaceAttrib(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eAttribute, EGLint iValue)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface& surface = Find(display.surfaces, hSurface, EGL_BAD_SURFACE);
        // It has no effect, as no surface has levels below the first.
        if (eAttribute == EGL_MIPMAP_LEVEL)
            surface.iMipmapLevel = iValue;
        else
            Require(TakeChoice(kSettableChoices, surface, eAttribute, iValue, EGL_BAD_PARAMETER), EGL_BAD_ATTRIBUTE);
        return true;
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

// The stand-in window system has no pixmaps to copy into.
EGLBoolean eglCopyBuffers(EGLDisplay hDisplay, EGLSurface hSurface, EGLNativePixmapType)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLBoolean {
        Find(display.surfaces, hSurface, EGL_BAD_SURFACE);
        throw Failure{EGL_BAD_NATIVE_PIXMAP};
    });
}

EGLBoolean eglBindTexImage(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eBuffer)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface& surface = FindTextureSurface(display, hSurface, eBuffer);
        Require(!surface.BoundTexture(), EGL_BAD_ACCESS);
        Context& binder = CurrentContext(EGL_BAD_CONTEXT);
        GLES1Context* psClient = binder.psClient;

        // The texture's uses are not tied to the surface's renders, so those have to finish first. A frame that another
        // thread has open on the surface stays its own; what the texture shows of it is undefined.
        GL().pfnFlushBuffersGC(psClient, &sim::SurfaceOf(*surface.psDrawable), /*bFlushOthers=*/false,
                               /*bEndOfFrame=*/false, /*bWait=*/true, nullptr);
        Require(GL().pfnBindTexImage(psClient, surface.psDrawable, &surface.psBoundTexture), EGL_BAD_MATCH);
        surface.psBinder = &binder;
        return true;
    });
}

EGLBoolean eglReleaseTexImage(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eBuffer)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        Surface& surface = FindTextureSurface(display, hSurface, eBuffer);
        // Any thread may end the binding, current to a context of another share group or to none: the texture is
        // changed through a context of its own group.
        if (surface.BoundTexture())
            GL().pfnReleaseTexImage(surface.psBinder->psClient, surface.psDrawable, &surface.psBoundTexture);
        return true;
    });
}
