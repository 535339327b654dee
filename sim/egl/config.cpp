#include "sim/egl/display.h"
#include "sim/formats/formats.h"

using namespace sim::egl;

namespace {

// With fewer planes first, as eglChooseConfig returns them.
constexpr Config kConfigs[] = {
    {PixelFormat::BGRA8, 0, 0},  {PixelFormat::BGRA8, 24, 0},  {PixelFormat::BGRA8, 24, 8},
    {PixelFormat::B5G6R5, 0, 0}, {PixelFormat::B5G6R5, 16, 0}, {PixelFormat::B5G6R5, 24, 8},
};

bool Satisfies(const Config& config, EGLint eAttribute, EGLint iWanted)
{
    const std::optional<EGLint> iValue = ConfigAttribute(config, eAttribute);
    Require(iValue.has_value(), EGL_BAD_ATTRIBUTE);
    if (iWanted == EGL_DONT_CARE)
        return true;

    switch (eAttribute) {
    case EGL_SURFACE_TYPE:
    case EGL_RENDERABLE_TYPE:
    case EGL_CONFORMANT: return (*iValue & iWanted) == iWanted;
    case EGL_CONFIG_ID:
    case EGL_CONFIG_CAVEAT:
    case EGL_COLOR_BUFFER_TYPE:
    case EGL_BIND_TO_TEXTURE_RGB:
    case EGL_BIND_TO_TEXTURE_RGBA: return *iValue == iWanted;
    default: return *iValue >= iWanted;
    }
}

} // namespace

const Config& sim::egl::FindConfig(EGLConfig hConfig)
{
    const Config* psConfig =
        std::ranges::find(kConfigs, hConfig, [](const Config& config) -> const void* { return &config; });
    Require(psConfig != std::end(kConfigs), EGL_BAD_CONFIG);
    return *psConfig;
}

std::optional<EGLint> sim::egl::ConfigAttribute(const Config& config, EGLint eAttribute)
{
    const sim::StoredFormat& sTexel = sim::FindPixelFormat(config.eFormat)->sTexel;
    const auto Bits = [&](sim::Channel eChannel) { return static_cast<EGLint>(sTexel.ChannelBits(eChannel)); };
    switch (eAttribute) {
    case EGL_CONFIG_ID: return &config - kConfigs + 1;
    case EGL_BUFFER_SIZE: return static_cast<EGLint>(sTexel.Bits());
    case EGL_RED_SIZE: return Bits(sim::Channel::Red);
    case EGL_GREEN_SIZE: return Bits(sim::Channel::Green);
    case EGL_BLUE_SIZE: return Bits(sim::Channel::Blue);
    case EGL_ALPHA_SIZE: return Bits(sim::Channel::Alpha);
    case EGL_DEPTH_SIZE: return config.uDepthBits;
    case EGL_STENCIL_SIZE: return config.uStencilBits;
    case EGL_BIND_TO_TEXTURE_RGB: return Bits(sim::Channel::Alpha) == 0;
    case EGL_BIND_TO_TEXTURE_RGBA: return Bits(sim::Channel::Alpha) != 0;
    case EGL_SURFACE_TYPE: return EGL_WINDOW_BIT | EGL_PBUFFER_BIT;
    case EGL_RENDERABLE_TYPE:
    case EGL_CONFORMANT: return EGL_OPENGL_ES_BIT;
    case EGL_COLOR_BUFFER_TYPE: return EGL_RGB_BUFFER;
    case EGL_CONFIG_CAVEAT: return EGL_NONE;
    case EGL_MAX_PBUFFER_WIDTH:
    case EGL_MAX_PBUFFER_HEIGHT: return kMaxPbufferSize;
    case EGL_MAX_PBUFFER_PIXELS: return kMaxPbufferPixels;
    case EGL_LUMINANCE_SIZE:
    case EGL_SAMPLE_BUFFERS:
    case EGL_SAMPLES:
    case EGL_LEVEL:
    case EGL_NATIVE_VISUAL_ID: return 0;
    default: return std::nullopt;
    }
}

EGLBoolean eglChooseConfig(EGLDisplay hDisplay, const EGLint* piAttributes, EGLConfig* phConfigs, EGLint iCapacity,
                           EGLint* piCount)
{
    return WithDisplay(hDisplay, [&](Display&) {
        Require(piCount, EGL_BAD_PARAMETER);
        *piCount = 0;
        for (const Config& config : kConfigs) {
            bool bMatches = true;
            ForEachAttribute(piAttributes,
                             [&](EGLint eName, EGLint iValue) { bMatches &= Satisfies(config, eName, iValue); });
            if (bMatches && !phConfigs)
                ++*piCount;
            else if (bMatches && *piCount < iCapacity)
                phConfigs[(*piCount)++] = const_cast<Config*>(&config);
        }
        return true;
    });
}

EGLBoolean eglGetConfigs(EGLDisplay hDisplay, EGLConfig* phConfigs, EGLint iCapacity, EGLint* piCount)
{
    return eglChooseConfig(hDisplay, nullptr, phConfigs, iCapacity, piCount);
}

EGLBoolean eglGetConfigAttrib(EGLDisplay hDisplay, EGLConfig hConfig, EGLint eAttribute, EGLint* piValue)
{
    return WithDisplay(hDisplay, [&](Display&) {
        const std::optional<EGLint> iValue = ConfigAttribute(FindConfig(hConfig), eAttribute);
        Require(iValue.has_value(), EGL_BAD_ATTRIBUTE);
        *piValue = *iValue;
        return true;
    });
}
