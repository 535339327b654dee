#include "gles1/draw/render_state.h"

#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/context/convert.h"
#include "gles1/draw/program_keys.h"
#include "gles1/draw/scissor_region.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

#include <algorithm>

using hw::PassType;
namespace ISPFlags = hw::ISPFlags;
namespace ISPPass = hw::ISPPass;

namespace {

hw::CullMode ChooseCullMode(const GLES1Context& gc)
{
    if (gc.uTnLEnables.None(TnLEnable::CullFace) || gc.sDraw.uPrimitiveType == PrimitiveType::DrawTexture)
        return hw::CullMode::None;
    switch (gc.sPolygon.eCullFace) {
    case GL_FRONT: return hw::CullMode::Front;
    case GL_BACK: return hw::CullMode::Back;
    default: NJ_ERROR("SetupRenderState: Unsupported cull mode"); return hw::CullMode::None;
    }
}

uint32_t BuildFaceWord(const GLES1Context& gc)
{
    // Inverting y also inverts the winding.
    const bool bClockwise = (gc.sPolygon.eFrontFace == GL_CW) != gc.sFramebuffer.bInvertY;
    return hw::Face::kFixedBits | hw::Face::Primitive(hw::FacePrimitive::Triangle) |
           hw::Face::FrontIsClockwise(bClockwise) | hw::Face::Cull(ChooseCullMode(gc));
}

uint32_t LineWidthBits(const GLES1Context& gc)
{
    constexpr float kSixteenths = 16.0f;
    const uint32_t uWidth = SaturateTo<uint32_t>(gc.sLine.CurrentWidth() * kSixteenths);
    return ISPPass::LineWidthIn16thsMinus1(std::clamp(uWidth, 1u, ISPPass::LineWidthIn16thsMinus1.kMax + 1) - 1);
}

uint32_t DepthBits(const GLES1Context& gc)
{
    if (gc.uEnables.Any(Enable::DepthTest) && CurrentFramebufferConfig(gc).uDepthBits != 0)
        return gc.sDepth.uDepthControl;
    return ISPPass::DepthCompare(hw::CompareFunc::Always) | ISPPass::DepthWriteDisable(true);
}

enum class ColourEffect { Overwrites, ReadsDestination, LeavesUnchanged };

// Without an alpha channel the destination's alpha is 1.
BlendFactor EffectiveFactor(const GLES1Context& gc, BlendFactor eFactor)
{
    if (CurrentFramebufferConfig(gc).uAlphaBits != 0)
        return eFactor;
    return eFactor == BlendFactor::DstAlpha           ? BlendFactor::One
           : eFactor == BlendFactor::OneMinusDstAlpha ? BlendFactor::Zero
                                                      : eFactor;
}

ColourEffect ClassifyBlend(const GLES1Context& gc)
{
    using namespace BlendFactors;
    const uint32_t uFactors = gc.sColour.uBlendFactors;
    const uint32_t uEquations = gc.sColour.uBlendEquation;

    const bool bSubtracts = BlendEquations::RGB.Get<BlendEquation>(uEquations) == BlendEquation::Subtract ||
                            BlendEquations::Alpha.Get<BlendEquation>(uEquations) == BlendEquation::Subtract;
    if (!bSubtracts && uFactors == (DstRGB(BlendFactor::One) | DstAlpha(BlendFactor::One)))
        return ColourEffect::LeavesUnchanged;

    const auto factor = [&](auto field) { return EffectiveFactor(gc, field.template Get<BlendFactor>(uFactors)); };
    const bool bReads = factor(DstRGB) != BlendFactor::Zero || factor(DstAlpha) != BlendFactor::Zero ||
                        factor(SrcRGB) >= BlendFactor::DstAlpha || factor(SrcAlpha) >= BlendFactor::DstAlpha;
    return bReads ? ColourEffect::ReadsDestination : ColourEffect::Overwrites;
}

ColourEffect ClassifyColourWrite(const GLES1Context& gc)
{
    if (gc.sColour.uColourMask == 0)
        return ColourEffect::LeavesUnchanged;
    if (gc.uEnables.Any(Enable::ColourLogicOp))
        return gc.sColour.eLogicOp == GL_NOOP ? ColourEffect::LeavesUnchanged : ColourEffect::ReadsDestination;
    return gc.uEnables.Any(Enable::Blend) ? ClassifyBlend(gc) : ColourEffect::Overwrites;
}

// A shader that can discard has to run whether or not it writes a colour.
uint32_t PassTypeBits(const GLES1Context& gc, AlphaTestEffect eAlphaTest)
{
    if (eAlphaTest == AlphaTestEffect::RejectsAll)
        return ISPPass::ColourWriteDisable(true) | ISPPass::DepthWriteDisable(true);

    const bool bCoverage = CurrentFramebufferConfig(gc).uSamples != 0 &&
                           gc.uEnables.Any(Enable::SampleAlphaToCoverage | Enable::SampleCoverage);
    if (eAlphaTest == AlphaTestEffect::RejectsSome || bCoverage)
        return ISPPass::Type(PassType::PunchThrough);

    const ColourEffect eEffect = ClassifyColourWrite(gc);
    return ISPPass::ColourWriteDisable(eEffect == ColourEffect::LeavesUnchanged) |
           ISPPass::Type(eEffect == ColourEffect::ReadsDestination ? PassType::Translucent : PassType::Opaque);
}

ISPWords BuildISPWords(const GLES1Context& gc)
{
    const AlphaTestEffect eAlphaTest = ClassifyAlphaTest(gc);
    const bool bDepthBias = gc.uEnables.Any(Enable::PolygonOffsetFill) && IsTriangles(gc.sDraw.uPrimitiveType);
    ISPWords sWords{.uFlags = ISPFlags::DepthBiasEnable(bDepthBias) | ISPFlags::ColourMask(gc.sColour.uColourMask) |
                              ISPFlags::ScissorEnable(!gc.bViewportCoversDrawable || IsScissorLimiting(gc)),
                    .uPass = LineWidthBits(gc) | DepthBits(gc) | PassTypeBits(gc, eAlphaTest),
                    .uStencil = hw::Stencil::kNeutral};

    // Fragments that fail the alpha test never reach the stencil test.
    if (gc.uEnables.Any(Enable::StencilTest) && CurrentFramebufferConfig(gc).uStencilBits != 0 &&
        eAlphaTest != AlphaTestEffect::RejectsAll) {
        sWords.uStencil = gc.sStencil.uStencilControl;
        sWords.uPass |= ISPPass::StencilReference(gc.sStencil.uClampedRef);
        sWords.uFlags |= ISPFlags::StencilEnable(sWords.uStencil != hw::Stencil::kNeutral);
    }
    return sWords;
}

} // namespace

void SetupRenderState(GLES1Context& gc)
{
    const uint32_t uFace = BuildFaceWord(gc);
    if (std::exchange(gc.sDraw.uISPFaceWord, uFace) != uFace)
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_FACE;

    const ISPWords sWords = BuildISPWords(gc);
    if (std::exchange(gc.sDraw.sISP, sWords) != sWords)
        gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS;
}
