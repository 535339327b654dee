#include "gles1/context/fragment_state.h"

#include "common/texlayout/numeric.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

namespace {

constexpr DirtyFlags kRenderState = GLES_DIRTYFLAG_RENDERSTATE;
constexpr DirtyFlags kRenderStateAndProgram = GLES_DIRTYFLAG_RENDERSTATE | GLES_DIRTYFLAG_FRAGMENT_PROGRAM;

bool IsCompareFunc(GLenum eFunc)
{
    return eFunc >= GL_NEVER && eFunc <= GL_ALWAYS;
}

template <typename Field, typename Value>
uint32_t WithField(uint32_t uWord, Field field, Value value)
{
    field.Set(uWord, value);
    return uWord;
}

std::optional<BlendFactor> EncodeFactor(GLenum eFactor)
{
    using enum BlendFactor;
    if (eFactor == GL_ZERO || eFactor == GL_ONE)
        return eFactor == GL_ZERO ? Zero : One;
    if (eFactor >= GL_SRC_COLOR && eFactor <= GL_SRC_ALPHA_SATURATE)
        return BlendFactor(ToUnderlying(SrcColour) + eFactor - GL_SRC_COLOR);
    return std::nullopt;
}

// Neither side can be weighted by its own colour.
std::optional<BlendFactor> EncodeSourceFactor(GLenum eFactor)
{
    return eFactor == GL_SRC_COLOR || eFactor == GL_ONE_MINUS_SRC_COLOR ? std::nullopt : EncodeFactor(eFactor);
}

std::optional<BlendFactor> EncodeDestFactor(GLenum eFactor)
{
    return eFactor >= GL_DST_COLOR ? std::nullopt : EncodeFactor(eFactor);
}

[[gnu::always_inline]] inline void SetBlendFactors(GLES1Context& gc, GLenum eSrcRGB, GLenum eDstRGB, GLenum eSrcAlpha,
                                                   GLenum eDstAlpha)
{
    const auto srcRGB = EncodeSourceFactor(eSrcRGB), srcAlpha = EncodeSourceFactor(eSrcAlpha);
    const auto dstRGB = EncodeDestFactor(eDstRGB), dstAlpha = EncodeDestFactor(eDstAlpha);
    if (!srcRGB || !srcAlpha || !dstRGB || !dstAlpha)
        return SetError(gc, GL_INVALID_ENUM);

    UpdateState(gc, gc.sColour.uBlendFactors,
                BlendFactors::SrcRGB(*srcRGB) | BlendFactors::SrcAlpha(*srcAlpha) | BlendFactors::DstRGB(*dstRGB) |
                    BlendFactors::DstAlpha(*dstAlpha),
                kRenderState | GLES_DIRTYFLAG_TEXTURE_STATE);
}

void SetBlendEquations(GLES1Context& gc, GLenum eRGB, GLenum eAlpha, DirtyFlags uDirty)
{
    const auto rgb = EncodeEnum(kBlendEquationEnums, eRGB), alpha = EncodeEnum(kBlendEquationEnums, eAlpha);
    if (!rgb || !alpha)
        return SetError(gc, GL_INVALID_ENUM);
    UpdateState(gc, gc.sColour.uBlendEquation, BlendEquations::RGB(*rgb) | BlendEquations::Alpha(*alpha), uDirty);
}

void SetAlphaFunc(GLES1Context& gc, GLenum eFunc, float fRef)
{
    if (!IsCompareFunc(eFunc))
        return SetError(gc, GL_INVALID_ENUM);

    constexpr DirtyFlags kDirty = kRenderState | GLES_DIRTYFLAG_FRAGMENT_CONSTANTS;
    UpdateState(gc, gc.sColour.eAlphaFunc, eFunc, kDirty);
    UpdateState(gc, gc.sColour.fAlphaRef, ClampToUnit(fRef), kDirty);
}

void SetSampleCoverage(GLES1Context& gc, float fValue, GLboolean bInvert)
{
    UpdateState(gc, gc.sMultisample.fCoverageValue, ClampToUnit(fValue), kRenderState);
    UpdateState(gc, gc.sMultisample.bCoverageInvert, bInvert != GL_FALSE, kRenderState);
}

void SetClearColour(GLES1Context& gc, const Vector4& afColour)
{
    constexpr uint32_t kChannelBits = 8;

    ColourState& sColour = gc.sColour;
    sColour.afClearColour = ClampToUnit(afColour);
    sColour.uPackedClearColour = 0;
    for (uint32_t i = 0; i < afColour.size(); i++)
        sColour.uPackedClearColour |= FloatToUNorm(kChannelBits, sColour.afClearColour[i]) << (i * kChannelBits);
}

} // namespace

NJ_EXPORT void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)
{
    WithContext([&](GLES1Context& gc) {
        UpdateState(gc, gc.sColour.uColourMask,
                    ColourMask::Red(red != 0) | ColourMask::Green(green != 0) | ColourMask::Blue(blue != 0) |
                        ColourMask::Alpha(alpha != 0),
                    kRenderStateAndProgram);
    });
}

NJ_EXPORT void glLogicOp(GLenum opcode)
{
    WithContext([&](GLES1Context& gc) {
        if (opcode < GL_CLEAR || opcode > GL_SET)
            return SetError(gc, GL_INVALID_ENUM);
        UpdateState(gc, gc.sColour.eLogicOp, opcode,
                    GLES_DIRTYFLAG_FRAGMENT_PROGRAM | GLES_DIRTYFLAG_FRAGMENT_CONSTANTS);
    });
}

NJ_EXPORT void glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    WithContext([&](GLES1Context& gc) { SetBlendFactors(gc, sfactor, dfactor, sfactor, dfactor); });
}

void glBlendFuncSeparateOES(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha)
{
    WithContext([&](GLES1Context& gc) { SetBlendFactors(gc, srcRGB, dstRGB, srcAlpha, dstAlpha); });
}

void glBlendEquationOES(GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        SetBlendEquations(gc, mode, mode, kRenderStateAndProgram | GLES_DIRTYFLAG_TEXTURE_STATE);
    });
}

void glBlendEquationSeparateOES(GLenum modeRGB, GLenum modeAlpha)
{
    WithContext([&](GLES1Context& gc) { SetBlendEquations(gc, modeRGB, modeAlpha, kRenderStateAndProgram); });
}

NJ_EXPORT void glAlphaFunc(GLenum func, GLfloat ref)
{
    WithContext([&](GLES1Context& gc) { SetAlphaFunc(gc, func, ref); });
}

NJ_EXPORT void glAlphaFuncx(GLenum func, GLfixed ref)
{
    WithContext([&](GLES1Context& gc) { SetAlphaFunc(gc, func, FixedToFloat(ref)); });
}

NJ_EXPORT void glDepthFunc(GLenum func)
{
    WithContext([&](GLES1Context& gc) {
        if (!IsCompareFunc(func))
            return SetError(gc, GL_INVALID_ENUM);
        uint32_t& uControl = gc.sDepth.uDepthControl;
        UpdateState(gc, uControl, WithField(uControl, DepthControl::Function, func - GL_NEVER), kRenderState);
    });
}

NJ_EXPORT void glDepthMask(GLboolean flag)
{
    WithContext([&](GLES1Context& gc) {
        uint32_t& uControl = gc.sDepth.uDepthControl;
        UpdateState(gc, uControl, WithField(uControl, DepthControl::WriteDisable, !flag), kRenderState);
    });
}

NJ_EXPORT void glStencilMask(GLuint mask)
{
    WithContext([&](GLES1Context& gc) {
        gc.sStencil.uWriteMask = mask;
        gc.sStencil.LimitTo(MaxStencilValue(gc));
        gc.uDirtyFlags |= kRenderState;
    });
}

NJ_EXPORT void glStencilFunc(GLenum func, GLint ref, GLuint mask)
{
    WithContext([&](GLES1Context& gc) {
        if (!IsCompareFunc(func))
            return SetError(gc, GL_INVALID_ENUM);
        StencilControl::Function.Set(gc.sStencil.uStencilControl, func - GL_NEVER);
        gc.sStencil.iRef = ref;
        gc.sStencil.uCompareMask = mask;
        gc.sStencil.LimitTo(MaxStencilValue(gc));
        gc.uDirtyFlags |= kRenderState;
    });
}

NJ_EXPORT void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass)
{
    WithContext([&](GLES1Context& gc) {
        const auto stencilFail = EncodeEnum(kStencilOpEnums, fail);
        const auto depthFail = EncodeEnum(kStencilOpEnums, zfail);
        const auto depthPass = EncodeEnum(kStencilOpEnums, zpass);
        if (!stencilFail || !depthFail || !depthPass)
            return SetError(gc, GL_INVALID_ENUM);

        uint32_t uControl = gc.sStencil.uStencilControl;
        StencilControl::StencilFailOp.Set(uControl, *stencilFail);
        StencilControl::DepthFailOp.Set(uControl, *depthFail);
        StencilControl::DepthPassOp.Set(uControl, *depthPass);
        UpdateState(gc, gc.sStencil.uStencilControl, uControl, kRenderState);
    });
}

NJ_EXPORT void glSampleCoverage(GLfloat value, GLboolean invert)
{
    WithContext([&](GLES1Context& gc) { SetSampleCoverage(gc, value, invert); });
}

NJ_EXPORT void glSampleCoveragex(GLclampx value, GLboolean invert)
{
    WithContext([&](GLES1Context& gc) { SetSampleCoverage(gc, FixedToFloat(value), invert); });
}

NJ_EXPORT void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    WithContext([&](GLES1Context& gc) { SetClearColour(gc, {red, green, blue, alpha}); });
}

NJ_EXPORT void glClearColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha)
{
    WithContext([&](GLES1Context& gc) {
        SetClearColour(gc, {FixedToFloat(red), FixedToFloat(green), FixedToFloat(blue), FixedToFloat(alpha)});
    });
}

NJ_EXPORT void glClearDepthf(GLfloat d)
{
    WithContext([&](GLES1Context& gc) { gc.sDepth.fClearValue = ClampToUnit(d); });
}

NJ_EXPORT void glClearDepthx(GLfixed depth)
{
    WithContext([&](GLES1Context& gc) { gc.sDepth.fClearValue = ClampToUnit(FixedToFloat(depth)); });
}

NJ_EXPORT void glClearStencil(GLint s)
{
    WithContext([&](GLES1Context& gc) { gc.sStencil.uClearValue = static_cast<uint32_t>(s); });
}
