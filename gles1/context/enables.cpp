#include "gles1/context/enables.h"

#include "gles1/context/entry_point.h"

namespace {

constexpr DirtyFlags kRenderState = GLES_DIRTYFLAG_RENDERSTATE;
constexpr DirtyFlags kVertexProgram = GLES_DIRTYFLAG_VERTEX_PROGRAM;
constexpr DirtyFlags kVertexStage = GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_VERTEX_CONSTANTS;
constexpr DirtyFlags kFragmentStage = GLES_DIRTYFLAG_FRAGMENT_PROGRAM | GLES_DIRTYFLAG_FRAGMENT_CONSTANTS;
constexpr DirtyFlags kPixelOutput = kRenderState | kFragmentStage;
constexpr DirtyFlags kTextureTarget = kRenderState | kVertexStage | kFragmentStage | GLES_DIRTYFLAG_TEXTURE_STATE;
constexpr DirtyFlags kPointSprite = kVertexStage | GLES_DIRTYFLAG_FRAGMENT_PROGRAM | GLES_DIRTYFLAG_TEXTURE_STATE;

// The table of capabilities: calls use(word, bit, what a change dirties), and is false for any other token. It is a
// switch so that each case of glEnable compiles to one test of one bit.
template <typename Context, typename Use>
[[gnu::always_inline]] inline bool WithCapability(Context& gc, GLenum eCap, Use use)
{
    const auto raster = [&](Enable eBit, DirtyFlags uDirty) { return use(gc.uEnables, eBit, uDirty), true; };
    const auto unit = [&](Enable eFirst, DirtyFlags uDirty) {
        return raster(NthEnable(eFirst, gc.uActiveTexture), uDirty);
    };
    const auto tnl = [&](TnLEnable eBit, DirtyFlags uDirty) { return use(gc.uTnLEnables, eBit, uDirty), true; };
    const auto misc = [&](MiscEnable eBit) { return use(gc.uMiscEnables, eBit, DirtyFlags()), true; };
    const auto ifPresent = [&](uint32_t FramebufferConfig::*puBits) {
        return CurrentFramebufferConfig(gc).*puBits ? kRenderState : DirtyFlags();
    };

    switch (eCap) {
    case GL_BLEND: return raster(Enable::Blend, kPixelOutput);
    case GL_ALPHA_TEST: return raster(Enable::AlphaTest, kRenderState | GLES_DIRTYFLAG_FRAGMENT_PROGRAM);
    case GL_COLOR_LOGIC_OP: return raster(Enable::ColourLogicOp, kPixelOutput);
    case GL_STENCIL_TEST: return raster(Enable::StencilTest, ifPresent(&FramebufferConfig::uStencilBits));
    case GL_DEPTH_TEST: return raster(Enable::DepthTest, ifPresent(&FramebufferConfig::uDepthBits));
    case GL_POLYGON_OFFSET_FILL: return raster(Enable::PolygonOffsetFill, kRenderState);
    case GL_FOG: return raster(Enable::Fog, kVertexStage | kFragmentStage);
    case GL_LINE_SMOOTH: return raster(Enable::LineSmooth, kRenderState);
    case GL_POINT_SMOOTH: return raster(Enable::PointSmooth, GLES_DIRTYFLAG_VERTEX_CONSTANTS);
    case GL_SCISSOR_TEST: return raster(Enable::ScissorTest, kRenderState);
    case GL_SAMPLE_ALPHA_TO_COVERAGE: return raster(Enable::SampleAlphaToCoverage, kRenderState);
    case GL_SAMPLE_ALPHA_TO_ONE: return raster(Enable::SampleAlphaToOne, kRenderState);
    case GL_SAMPLE_COVERAGE: return raster(Enable::SampleCoverage, kRenderState);
    case GL_TEXTURE_2D: return unit(Enable::Texture2D0, kTextureTarget);
    case GL_TEXTURE_CUBE_MAP_OES: return unit(Enable::TextureCubeMap0, kTextureTarget);
    case GL_TEXTURE_EXTERNAL_OES: return unit(Enable::TextureExternal0, kTextureTarget);
    case GL_TEXTURE_GEN_STR_OES: return unit(Enable::TextureGen0, kVertexProgram);
    case GL_LIGHTING: return tnl(TnLEnable::Lighting, kVertexStage);
    case GL_RESCALE_NORMAL: return tnl(TnLEnable::RescaleNormal, kVertexProgram);
    case GL_COLOR_MATERIAL: return tnl(TnLEnable::ColourMaterial, kVertexStage);
    case GL_NORMALIZE: return tnl(TnLEnable::Normalise, kVertexProgram);
    case GL_CULL_FACE: return tnl(TnLEnable::CullFace, kRenderState);
    case GL_POINT_SPRITE_OES: return tnl(TnLEnable::PointSprite, kPointSprite);
    case GL_MATRIX_PALETTE_OES: return tnl(TnLEnable::MatrixPalette, kVertexProgram);
    case GL_DITHER: return misc(MiscEnable::Dither);
    case GL_MULTISAMPLE: return misc(MiscEnable::Multisample);
    }
    if (eCap - GL_LIGHT0 < kMaxLights)
        return tnl(NthEnable(TnLEnable::Light0, eCap - GL_LIGHT0), kVertexStage);
    if (eCap - GL_CLIP_PLANE0 < kMaxClipPlanes)
        return tnl(NthEnable(TnLEnable::ClipPlane0, eCap - GL_CLIP_PLANE0), kVertexStage);
    return false;
}

void UpdateDerivedState(GLES1Context& gc, GLenum eChangedCap)
{
    switch (eChangedCap) {
    case GL_LINE_SMOOTH: gc.sLine.bSmooth = gc.uEnables.Any(Enable::LineSmooth); break;
    case GL_POINT_SMOOTH:
    case GL_POINT_SPRITE_OES:
        gc.sPoint.bSmooth = gc.uEnables.Any(Enable::PointSmooth) && gc.uTnLEnables.None(TnLEnable::PointSprite);
        break;
    case GL_SCISSOR_TEST: gc.bScissorChanged = true; break;
    case GL_COLOR_MATERIAL: TrackColourMaterial(gc); break;
    }
}

template <bool Enabled>
void SetCapability(GLES1Context& gc, GLenum eCap)
{
    const bool bKnown = WithCapability(gc, eCap, [&](auto& uWord, auto eBit, DirtyFlags uDirty) {
        if (uWord.Any(eBit) == Enabled)
            return;
        uWord.Assign(eBit, Enabled);
        gc.uDirtyFlags |= uDirty;
        UpdateDerivedState(gc, eCap);
    });
    if (!bKnown)
        SetError(gc, GL_INVALID_ENUM);
}

} // namespace

std::optional<bool> QueryCapability(const GLES1Context& gc, GLenum eCap)
{
    bool bEnabled = false;
    if (WithCapability(gc, eCap, [&](auto uWord, auto eBit, DirtyFlags) { bEnabled = uWord.Any(eBit); }))
        return bEnabled;
    if (const std::optional<uint32_t> uAttrib = ClientArraySlot(gc, eCap))
        return (gc.sArrays.psBound->uEnabledMask & AttribBit(*uAttrib)) != 0;
    return std::nullopt;
}

NJ_EXPORT void glEnable(GLenum cap)
{
    WithContext([&](GLES1Context& gc) { SetCapability<true>(gc, cap); });
}

NJ_EXPORT void glDisable(GLenum cap)
{
    WithContext([&](GLES1Context& gc) { SetCapability<false>(gc, cap); });
}

NJ_EXPORT GLboolean glIsEnabled(GLenum cap)
{
    return WithContext([&](GLES1Context& gc) {
        const std::optional<bool> bEnabled = QueryCapability(gc, cap);
        if (!bEnabled)
            SetError(gc, GL_INVALID_ENUM);
        return bEnabled.value_or(false);
    });
}
