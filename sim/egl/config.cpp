/*
 * Answers EGL's config queries from one constant table. A config's handle is the address of its
 * table entry and its id is its position counted from 1, so reordering the table renumbers the
 * configs. ConfigAttribute derives each value from an entry's format and plane sizes;
 * eglChooseConfig compares those values with the wanted ones by the rule that MatchOf picks, and
 * eglGetConfigAttrib returns them directly. A failed Require ends a call with the EGL error it
 * names.
 */
#include "sim/egl/display.h"
#include "sim/formats/formats.h"

#include <utility>
#include <vector>

using namespace sim::egl;

namespace {

// With fewer planes first, as eglChooseConfig returns them.
constexpr Config kConfigs[] = {
    {PixelFormat::BGRA8, 0, 0},  {PixelFormat::BGRA8, 24, 0},  {PixelFormat::BGRA8, 24, 8},
    {PixelFormat::B5G6R5, 0, 0}, {PixelFormat::B5G6R5, 16, 0}, {PixelFormat::B5G6R5, 24, 8},
};

// How eglChooseConfig compares a config's value with the wanted one.
enum class Match { AtLeast, Exact, Mask, Ignored };

// Applies to wanted values other than EGL_DONT_CARE, which Satisfies deals with first.
Match MatchOf(EGLint eAttribute)
{
    switch (eAttribute) {
    case EGL_SURFACE_TYPE:
    case EGL_RENDERABLE_TYPE:
    case EGL_CONFORMANT: return Match::Mask;
    case EGL_CONFIG_ID:
    case EGL_CONFIG_CAVEAT:
    case EGL_COLOR_BUFFER_TYPE:
    case EGL_BIND_TO_TEXTURE_RGB:
    case EGL_BIND_TO_TEXTURE_RGBA:
    case EGL_LEVEL:
    case EGL_MAX_SWAP_INTERVAL:
    case EGL_MIN_SWAP_INTERVAL:
    case EGL_NATIVE_RENDERABLE:
    case EGL_NATIVE_VISUAL_TYPE:
    case EGL_TRANSPARENT_TYPE:
    case EGL_TRANSPARENT_RED_VALUE:
    case EGL_TRANSPARENT_GREEN_VALUE:
    case EGL_TRANSPARENT_BLUE_VALUE: return Match::Exact;
    case EGL_MAX_PBUFFER_WIDTH:
    case EGL_MAX_PBUFFER_HEIGHT:
    case EGL_MAX_PBUFFER_PIXELS:
    case EGL_NATIVE_VISUAL_ID: return Match::Ignored;
    // Sizes such as EGL_DEPTH_SIZE come here, and so would any attribute newly added to
    // ConfigAttribute but not listed above.
    default: return Match::AtLeast;
    }
}

bool Satisfies(const Config& config, EGLint eAttribute, EGLint iWanted)
{
    // No config renders to a pixmap, so none matches one; the stand-in window system has no pixmaps to name.
    if (eAttribute == EGL_MATCH_NATIVE_PIXMAP) {
        Require(iWanted == EGL_NONE, EGL_BAD_NATIVE_PIXMAP);
        return true;
    }
    // Looked up before the test for EGL_DONT_CARE, so an unknown attribute is refused even when
    // its value does not matter.
    const std::optional<EGLint> iValue = ConfigAttribute(config, eAttribute);
    Require(iValue.has_value(), EGL_BAD_ATTRIBUTE);
    if (iWanted == EGL_DONT_CARE)
        return true;

    switch (MatchOf(eAttribute)) {
    // All the wanted bits must be there. Wanting EGL_OPENGL_ES2_BIT as the renderable type matches
    // nothing, as the configs offer only EGL_OPENGL_ES_BIT; wanting 0 matches every config.
    case Match::Mask: return (*iValue & iWanted) == iWanted;
    case Match::Exact: return *iValue == iWanted;
    case Match::Ignored: return true;
    // A wanted depth of 16 keeps the configs with 16 or 24 bits, which are ids 2, 3, 5 and 6.
    default: return *iValue >= iWanted;
    }
}

// A wanted config id overrules everything else of the list.
bool NamesConfigId(const EGLint* piAttributes)
{
    bool bNames = false;
    // If the id is given more than once, the last one decides.
    ForEachAttribute(piAttributes, [&](EGLint eName, EGLint iValue) {
        if (eName == EGL_CONFIG_ID)
            bNames = iValue != EGL_DONT_CARE;
    });
    return bNames;
}

} // namespace

const Config& sim::egl::FindConfig(EGLConfig hConfig)
{
    // Only addresses are compared and hConfig is never dereferenced, so a null or stray handle
    // ends in EGL_BAD_CONFIG.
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
    // The subtraction needs a reference to the table entry itself, not to a copy. The third entry,
    // BGRA8 with 24 and 8 bits, has id 3.
    case EGL_CONFIG_ID: return &config - kConfigs + 1;
    case EGL_BUFFER_SIZE: return static_cast<EGLint>(sTexel.Bits());
    case EGL_RED_SIZE: return Bits(sim::Channel::Red);
    case EGL_GREEN_SIZE: return Bits(sim::Channel::Green);
    case EGL_BLUE_SIZE: return Bits(sim::Channel::Blue);
    case EGL_ALPHA_SIZE: return Bits(sim::Channel::Alpha);
    case EGL_DEPTH_SIZE: return config.uDepthBits;
    case EGL_STENCIL_SIZE: return config.uStencilBits;
    // Exactly one of the two bindings holds for a config: RGB without alpha bits, RGBA with them.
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
    // Nothing is displayed, so no swap waits for a refresh and there is no native renderer, visual or overlay.
    case EGL_MIN_SWAP_INTERVAL: return 0;
    case EGL_MAX_SWAP_INTERVAL: return 1;
    case EGL_NATIVE_RENDERABLE: return EGL_FALSE;
    case EGL_NATIVE_VISUAL_TYPE:
    case EGL_TRANSPARENT_TYPE: return EGL_NONE;
    case EGL_LUMINANCE_SIZE:
    case EGL_ALPHA_MASK_SIZE:
    case EGL_SAMPLE_BUFFERS:
    case EGL_SAMPLES:
    case EGL_LEVEL:
    case EGL_NATIVE_VISUAL_ID:
    case EGL_TRANSPARENT_RED_VALUE:
    case EGL_TRANSPARENT_GREEN_VALUE:
    case EGL_TRANSPARENT_BLUE_VALUE: return 0;
    // No value means an unknown attribute, which both callers turn into EGL_BAD_ATTRIBUTE.
    // EGL_MATCH_NATIVE_PIXMAP ends here too when eglGetConfigAttrib asks for it, since it is only
    // a criterion for choosing.
    default: return std::nullopt;
    }
}

EGLBoolean eglChooseConfig(EGLDisplay hDisplay, const EGLint* piAttributes, EGLConfig* phConfigs, EGLint iCapacity,
                           EGLint* piCount)
{
    return WithDisplay(hDisplay, [&](Display&) {
        // The count is required, while phConfigs may be null to ask only how many configs match.
        Require(piCount, EGL_BAD_PARAMETER);
        // Every attribute is checked before anything is written, so a refused list leaves the outputs alone.
        const bool bById = NamesConfigId(piAttributes);
        std::vector<EGLConfig> matches;
        for (const Config& config : kConfigs) {
            bool bMatches = true;
            ForEachAttribute(piAttributes, [&](EGLint eName, EGLint iValue) {
                // Satisfies stands first and &= does not short-circuit, so each attribute is
                // checked even after a mismatch. When an id is named, mismatches of the others are
                // waived: id 4 with a depth of 24 still returns config 4, which has no depth.
                bMatches &= Satisfies(config, eName, iValue) || (bById && eName != EGL_CONFIG_ID);
            });
            if (bMatches)
                matches.push_back(const_cast<Config*>(&config));
        }
        // A negative capacity counts as 0, and cmp_less compares it with the unsigned size without
        // a sign error. With room for 2 of 4 matches, 2 are written and the count is 2; with a
        // null phConfigs the count stays 4.
        if (phConfigs && std::cmp_less(std::max(iCapacity, 0), matches.size()))
            matches.resize(static_cast<size_t>(std::max(iCapacity, 0)));
        if (phConfigs)
            std::ranges::copy(matches, phConfigs);
        *piCount = static_cast<EGLint>(matches.size());
        return true;
    });
}

EGLBoolean eglGetConfigs(EGLDisplay hDisplay, EGLConfig* phConfigs, EGLint iCapacity, EGLint* piCount)
{
    // Without attributes nothing can fail to match, so the whole table is returned. This counts on
    // ForEachAttribute taking a null list as an empty one.
    return eglChooseConfig(hDisplay, nullptr, phConfigs, iCapacity, piCount);
}

EGLBoolean eglGetConfigAttrib(EGLDisplay hDisplay, EGLConfig hConfig, EGLint eAttribute, EGLint* piValue)
{
    return WithDisplay(hDisplay, [&](Display&) {
        // The handle is checked before the attribute's result, so a call with both wrong reports
        // EGL_BAD_CONFIG. piValue is written only when both are good.
        const std::optional<EGLint> iValue = ConfigAttribute(FindConfig(hConfig), eAttribute);
        Require(iValue.has_value(), EGL_BAD_ATTRIBUTE);
        *piValue = *iValue;
        return true;
    });
}
