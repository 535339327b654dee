// Fragment variants: a texture-blend program followed by the pixel-output program for the current render target.
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/ffgen/variant_upload.h"
#include "platform/hw/isp_state.h"
#include "platform/hw/iteration_state.h"

#include <algorithm>
#include <utility>

namespace {

// CurrentKey puts these defaults into the key while blending is off, so draws that differ only in
// unused blend factors share one variant.
constexpr uint32_t kUnblendedFactors = ColourState().uBlendFactors;

// A shader that reads the tile of a multisampled surface has to see each sample's own value.
bool NeedsMultisampleRead(const GLES1Context& gc)
{
    const uint32_t uColourMask = gc.sColour.uColourMask;
    const auto ePass = hw::ISPPass::Type.Get<hw::PassType>(gc.sDraw.sISP.uPass);
    const bool bReadsTile = (uColourMask != 0 && uColourMask != ColourMask::kAll) ||
                            ePass == hw::PassType::Translucent || ePass == hw::PassType::PunchThrough;
    return bReadsTile && (gc.psRenderSurface->bMultisampleRead || gc.psRenderSurface->uSampleCount > 1);
}

// Collects the state that tells the variants of one shader apart. A draw whose key equals a stored
// one reuses that variant without generating or uploading anything.
FragmentVariantKey CurrentKey(const GLES1Context& gc)
{
    const FramebufferConfig& config = CurrentFramebufferConfig(gc);
    const PixelFormat eFormat = gc.psDrawParams->ePixelFormat;
    const bool bBlend = gc.uEnables.Any(Enable::Blend);
    FragmentVariantKey key{
        .uColourMask = gc.sColour.uColourMask,
        .uBlendFactors = bBlend ? gc.sColour.uBlendFactors : kUnblendedFactors,
        .uBlendEquation = bBlend ? gc.sColour.uBlendEquation : 0,
        .eLogicOp = gc.sColour.eLogicOp,
        .eShadeModel = gc.sPolygon.eShadeModel,
        .eDataClass = QAVPixFmtsGetDataType(eFormat),
        .eRegisterFormat = ChooseRegisterFormat(eFormat, gc.sAppHints.bUseU8Accum),
        .bHasAlpha = config.uAlphaBits != 0,
        .bLogicOp = gc.uEnables.Any(Enable::ColourLogicOp),
        .bPointSprite = gc.sDraw.uPrimitiveType == PrimitiveType::Sprites,
    };

    // One bit for each unit of the draw: replacement on units 0 and 2 gives binary 101, which is
    // 5.
    for (const uint32_t uUnit : gc.sDraw.sUnits.Units())
        key.uCoordReplaceUnits |= gc.asTexEnv[uUnit].bCoordReplace << uUnit;

    // On a target without samples these flags keep their initial values, so toggling the
    // multisample enables there does not lead to a new variant.
    if (config.uSamples != 0) {
        key.bSampleCoverage = gc.uEnables.Any(Enable::SampleCoverage);
        key.bAlphaToCoverage = gc.uEnables.Any(Enable::SampleAlphaToCoverage);
        key.bAlphaToOne = gc.uEnables.Any(Enable::SampleAlphaToOne);
        key.bMultisampleRead = NeedsMultisampleRead(gc);
    }
    return key;
}

PFOTarget DescribeTarget(const FragmentVariantKey& key, PixelFormat eFormat)
{
    const bool bClamp = GetPixelFormatFlags(eFormat).uFlags.None(PixelFormatFlag::Float);
    PFOTarget target{
        .eRegisterFormat = key.eRegisterFormat,
        .ePixelFormat = eFormat,
        .sColour = {BlendEquations::RGB.Get<CorvexBlendEquation>(key.uBlendEquation),
                    BlendFactors::SrcRGB.Get<BlendFactor>(key.uBlendFactors),
                    BlendFactors::DstRGB.Get<BlendFactor>(key.uBlendFactors)},
        .sAlpha = {BlendEquations::Alpha.Get<CorvexBlendEquation>(key.uBlendEquation),
                   BlendFactors::SrcAlpha.Get<BlendFactor>(key.uBlendFactors),
                   BlendFactors::DstAlpha.Get<BlendFactor>(key.uBlendFactors)},
        .uColourMask = static_cast<uint16_t>(key.uColourMask),
        .uClampType = bClamp ? PFOClampType::Unit : PFOClampType::None,
        .bClampBeforePack = bClamp,
    };
    // A target without alpha reads as opaque. The factors DstAlpha and OneMinusDstAlpha thus
    // become One and Zero, which turns that pair into a plain overwrite and avoids asking for an
    // alpha that is not stored.
    if (!key.bHasAlpha) {
        target.sColour.AssumeOpaqueDest();
        target.sAlpha.AssumeOpaqueDest();
    }
    return target;
}

// Needs the compiled blend program, because the output program takes over its exit mode and its
// count of shared registers.
PFOKey MakePFOKey(const GLES1Context& gc, const FragmentVariantKey& key, const CorvexHwProgram& blend)
{
    // The GL logic operations are numbered consecutively from GL_CLEAR, so the subtraction gives 0
    // to 15; GL_COPY, for instance, becomes 3.
    PFOKey pfoKey{
        .asTargets = {DescribeTarget(key, gc.psDrawParams->ePixelFormat)},
        .eMode = key.bLogicOp ? PFOMode::LogicOp : PFOMode::Blend,
        .uLogicOp = key.eLogicOp - GL_CLEAR,
        .bAlphaToCoverage = key.bAlphaToCoverage,
        .bAlphaToOne = key.bAlphaToOne,
        .bSampleCoverage = key.bSampleCoverage,
        .bBackgroundClear = gc.sAppHints.bUseBGObjForClear,
        .eBlendExitMode = blend.uExitMode,
        .uBlendConstantCount = blend.uSharedRegisterCount,
        .hRenderTargetSetup = gc.sFramebuffer.psBound->hRenderTargetSetup,
        .hCorvex = gc.sProgram.hCorvex,
    };
    // Without a multisample read the sample mode and count keep the defaults of PFOKey. With one,
    // either kind of coverage selects PerSample, and otherwise SelectedSamples is used.
    if (key.bMultisampleRead) {
        const bool bCoverage = key.bAlphaToCoverage || key.bSampleCoverage;
        pfoKey.eSampleMode = bCoverage ? CorvexExecutionMode::PerSample : CorvexExecutionMode::SelectedSamples;
        pfoKey.uSampleCount = CurrentFramebufferConfig(gc).uSamples;
    }
    return pfoKey;
}

bool BuildProgram(const GLES1Context& gc, const FFTBProgram& blend, USCFragmentVariant& variant)
{
    const CorvexHwProgram& blendHw = *blend.sCompiled.psHw;
    variant.psPFOProgram =
        PFOGenerateProgram(MakePFOKey(gc, variant.sKey, blendHw), blendHw.uFlags, gc.sProgram.sOptions);
    if (!variant.psPFOProgram) {
        NJ_ERROR("SetupUSCFragmentShader: Failed to create PFO shader");
        return false;
    }

    // Moved out of psPFOProgram into a local, so the separate record of the output program lasts
    // for the linking and the count below and is freed on return.
    const CompiledProgram output = std::move(variant.psPFOProgram->sCompiled);
    if (!(variant.psLinked = LinkPrograms(gc.sProgram.sLinkAllocator, blend.sCompiled, output))) {
        NJ_ERROR("SetupUSCFragmentShader: Failed to link fragment shader");
        return false;
    }
    variant.psHw = variant.psLinked.get();
    // The two parts run one after the other, so the larger count is taken: 3 and 5 temporaries
    // give 5, not 8.
    variant.uTempCount = std::max(blendHw.uTempCount, output.psHw->uTempCount);
    variant.uFragmentProgramWord = variant.psHw->uModeSwitchValue;
    variant.uTextureLoadCount = blend.uTextureLoadCount;
    return true;
}

// The vertex output that feeds an input. Inputs that no vertex program writes read the first.
uint32_t OutputOf(FFTBInputCode eCode)
{
    switch (eCode) {
    case FFTBInputCode::Colour: return FFTNLOutput::kFrontColour;
    case FFTBInputCode::BackColour: return FFTNLOutput::kBackColour;
    case FFTBInputCode::Fog: return FFTNLOutput::kFog;
    default:
        // Only the upper bound is tested, so a code that sorts below TexCoord0 needs a case of its
        // own above. TexCoord2 gives index 2.
        return eCode <= FFTBInputCode::TexCoord7
                   ? FFTNLOutput::TexCoord(ToUnderlying(eCode) - ToUnderlying(FFTBInputCode::TexCoord0))
                   : FFTNLOutput::kPosition;
    }
}

// The offsets are those of the vertex shader that is current now. They serve every other one too, because the back end
// gives each output a fixed register.
uint32_t IterationWord(const GLES1Context& gc, const FFTBInput& input)
{
    using namespace hw::IterationState;
    // The field holds the count less one, so four components are stored as 3. A count of zero
    // would wrap around.
    const uint32_t uComponents = ComponentsMinus1(input.uComponentCount - 1);
    if (input.eCode == FFTBInputCode::Depth || input.eCode == FFTBInputCode::PointCoord)
        return uComponents | Mode(hw::IterationMode::Interpolated) |
               PointCoord(input.eCode == FFTBInputCode::PointCoord);

    // uFirstComponent moves the start within the output: an input that begins at component 2
    // starts 2 * kOffsetsPerWord further on.
    const uint32_t uOffset = gc.sProgram.psCurrentVertexShader->auOutputOffset[OutputOf(input.eCode)] +
                             kOffsetsPerWord * input.uFirstComponent;
    const uint32_t uWord = uComponents | Offset(uOffset) | SecondOffset(uOffset);
    const bool bColour = input.eCode == FFTBInputCode::Colour || input.eCode == FFTBInputCode::BackColour;
    if (bColour && gc.sPolygon.eShadeModel == GL_FLAT)
        return uWord | Mode(hw::IterationMode::Flat);
    // A point has one vertex and so nothing to correct for perspective.
    return uWord | Mode(hw::IterationMode::Interpolated) | Perspective(!IsPoints(gc.sDraw.uPrimitiveType));
}

void ListCoefficients(const GLES1Context& gc, const FFTBProgram& blend, PDSCoefficientInput& coefficients)
{
    for (const FFTBInput& input : blend.asInputs) {
        coefficients.auIterationState[coefficients.uCount] = IterationWord(gc, input);
        coefficients.auDestination[coefficients.uCount++] = input.uRegister;
    }
}

// The variant joins the list only after its build and upload have succeeded, so a failure leaves
// the list's contents as they were.
DrawResult AddVariant(GLES1Context& gc, FFShader& shader, const FragmentVariantKey& key)
{
    auto& apsVariants = shader.apsFragmentVariants;
    auto psVariant = TryNew<USCFragmentVariant>();
    // Room is reserved first so that emplace_back at the end cannot fail for lack of memory once
    // code has been uploaded.
    if (!psVariant || !TryAllocating([&] { apsVariants.reserve(apsVariants.size() + 1); })) {
        NJ_ERROR("SetupUSCFragmentShader: Failed to allocate host memory for fragment shader variant");
        return DrawResult::OutOfMemory;
    }
    psVariant->sKey = key;
    psVariant->sResource = {ResourceKind::Context, ResourceSubKind::CodeVariant, shader.uShaderId, gc.uClientId};
    if (!BuildProgram(gc, *shader.psBlendProgram, *psVariant))
        return DrawResult::Failed;
    ListCoefficients(gc, *shader.psBlendProgram, psVariant->sCoefficients);

    const UploadResult eUpload =
        UploadVariant(gc, *gc.psSharedState->psUSCFragmentCodeHeap, shader, *psVariant, nullptr);
    if (eUpload != UploadResult::Ok) {
        // Only NoCodeBlock stands for missing space for the fragment code itself. Other failures
        // are put down to the upload task and reported as missing vertex code space.
        const bool bMainCode = eUpload == UploadResult::NoCodeBlock;
        NJ_ERROR("SetupUSCFragmentShader: Failed to allocate code block for fragment %s",
                 bMainCode ? "shader" : "secondary upload task");
        // With no current variant, the next successful search reports a change.
        gc.sProgram.psCurrentFragmentVariant = nullptr;
        return bMainCode ? DrawResult::NoFragmentUSCCode : DrawResult::NoVertexUSCCode;
    }

    // The pointer refers to the variant itself, not to the vector's slot, so it survives later
    // growth of the vector.
    gc.sProgram.psCurrentFragmentVariant = apsVariants.emplace_back(std::move(psVariant)).get();
    return DrawResult::Ok;
}

} // namespace

DrawResult SetupUSCFragmentShader(GLES1Context& gc, bool& bChanged)
{
    FFShader& shader = *gc.sProgram.psCurrentFragmentShader;
    const FragmentVariantKey key = CurrentKey(gc);
    for (const auto& psVariant : shader.apsFragmentVariants) {
        if (psVariant->sKey == key) {
            // The exchange returns the old pointer, so drawing twice with one key gives true at
            // most the first time and then false.
            bChanged = std::exchange(gc.sProgram.psCurrentFragmentVariant, psVariant.get()) != psVariant.get();
            return DrawResult::Ok;
        }
    }
    bChanged = true;
    return AddVariant(gc, shader, key);
}
