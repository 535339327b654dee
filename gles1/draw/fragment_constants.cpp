/*
 * Fills the shared-register words that the current fragment variant reads.
 * ValidateFFTextureConstants sizes the shader's word array for the variant, then writes it in
 * three passes: the texture-blend program's state and literals, the pixel-output program's words
 * behind them, and the variant's built-in immediates. State comes as blocks of four words, from
 * which a program's placements pick single words.
 */
#include "gles1/draw/fragment_constants.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/context/convert.h"

#include <bit>

namespace {

using ConstantBlock = std::array<uint32_t, 4>;

ConstantBlock AlphaTestBlock(const GLES1Context& gc)
{
    using enum CorvexCompareCode;
    // From GL_NEVER.
    constexpr CorvexCompareCode kCodes[] = {Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always};
    // The GL compare functions are consecutive, so the offset from GL_NEVER is the index:
    // GL_GEQUAL lies 6 above it and gives GreaterEqual. The function must be one of these eight.
    // The last two words of the block are zero.
    return {std::bit_cast<uint32_t>(gc.sColour.fAlphaRef), ToUnderlying(kCodes[gc.sColour.eAlphaFunc - GL_NEVER])};
}

std::optional<ConstantBlock> BlockFor(const GLES1Context& gc, FFTBConstantKey eKey)
{
    if (eKey == FFTBConstantKey::FogColour)
        return std::bit_cast<ConstantBlock>(gc.sFog.afColour);
    if (eKey == FFTBConstantKey::AlphaTest)
        return AlphaTestBlock(gc);
    // The subtraction is unsigned, so a key below EnvColour0 wraps to a huge number and fails the
    // range check too.
    if (const uint32_t uUnit = ToUnderlying(eKey) - ToUnderlying(FFTBConstantKey::EnvColour0); uUnit < kMaxTextureUnits)
        return std::bit_cast<ConstantBlock>(gc.asTexEnv[uUnit].afColour);

    NJ_ERROR("ValidateFFTextureConstants: Unhandled FFTB constant (%d)", static_cast<int>(eKey));
    return std::nullopt;
}

uint32_t SampleMask(const GLES1Context& gc)
{
    // Each step adds the sample that lies farthest from those already there.
    constexpr uint32_t kSteps = 8;
    // The entry at step n has n bits set and contains the entry before it, so raising the coverage
    // never takes a sample away.
    constexpr uint8_t kCoverageMasks[kSteps + 1] = {0x00, 0x10, 0x14, 0x34, 0x35, 0x75, 0x7D, 0xFD, 0xFF};

    // Four samples give 0xF. The final OR covers a configuration with zero samples, which still
    // needs sample 0.
    const uint32_t uAllSamples = ((1u << CurrentFramebufferConfig(gc).uSamples) - 1) | 1;
    if (gc.uEnables.None(Enable::SampleCoverage))
        return uAllSamples;
    // Coverage 0.5 gives step 4 and mask 0x35; with four samples, 0x35 & 0xF leaves 0x5, two of
    // the four.
    const uint32_t uStep = SaturateTo<uint32_t>(gc.sMultisample.fCoverageValue * kSteps);
    return uAllSamples & kCoverageMasks[gc.sMultisample.bCoverageInvert ? kSteps - uStep : uStep];
}

void FillBlendConstants(const GLES1Context& gc, const FFTBProgram& sProgram, std::span<uint32_t> auWords)
{
    for (const FFTBConstant& sConstant : sProgram.asConstants) {
        // A key without a block has been logged by BlockFor, and its words are left as they are.
        if (const std::optional<ConstantBlock> auBlock = BlockFor(gc, sConstant.eKey)) {
            for (const ConstantMapping& sPlacement : sConstant.asPlacements)
                auWords[sPlacement.uDest] = (*auBlock)[sPlacement.uSource];
        }
    }
    for (const StaticConstant& sLiteral : sProgram.asLiterals)
        auWords[sLiteral.uDest] = sLiteral.uValue;
}

void FillPixelOutputConstants(const GLES1Context& gc, const PFOProgram& sProgram, std::span<uint32_t> auWords)
{
    for (const PFOConstantGroup& sGroup : sProgram.asGroups) {
        // The mask is a single word, so the first placement is all that is used.
        if (sGroup.eKind == PFOConstantKind::SampleMask)
            auWords[sGroup.asPlacements.front().uDest] = SampleMask(gc);
        else
            NJ_ERROR("ValidateFFTextureConstants: Unhandled FFPFO constant");
    }
}

} // namespace

DrawResult ValidateFFTextureConstants(GLES1Context& gc)
{
    FFShader& sShader = *gc.sProgram.psCurrentFragmentShader;
    const USCFragmentVariant& sVariant = *gc.sProgram.psCurrentFragmentVariant;
    const uint32_t uWordCount = sVariant.psHw->uSharedRegisterCount;
    if (uWordCount == 0)
        return DrawResult::Ok;
    // The span over the array is taken after this, because growing the array may move its storage.
    if (!TryAllocating([&] { sShader.auConstants.resize(uWordCount); })) {
        NJ_ERROR("ValidateFFTextureConstants: Failed to allocate constant data");
        return DrawResult::OutOfMemory;
    }

    // The linker puts the pixel-output program's words behind those of the texture-blend program.
    const std::span auWords(sShader.auConstants);
    const FFTBProgram& sBlendProgram = *sShader.psBlendProgram;
    FillBlendConstants(gc, sBlendProgram, auWords);
    if (sVariant.psPFOProgram) {
        // The pixel-output program counts its words from zero. If the blend program uses 6, its
        // word 0 lands in word 6 of the array.
        FillPixelOutputConstants(gc, *sVariant.psPFOProgram,
                                 auWords.subspan(sBlendProgram.sCompiled.psHw->uSharedRegisterCount));
    }
    for (const CorvexConstantTable& sTable : sVariant.psHw->Tables()) {
        // For an immediate, uSource is the value itself and not an index into a block.
        for (const CorvexConstantPlacement& sImmediate : sTable[CorvexConstantBuffer::Builtin].InRegisters())
            auWords[sImmediate.uHwWord] = sImmediate.uSource;
    }
    return DrawResult::Ok;
}
