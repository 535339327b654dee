// What no draw on the stand-in GPU reaches: the generators' failures, and programs for multisampled or mixed targets.
#include "gles1/ffgen/blend_program.h"
#include "gles1/ffgen/pfo_generator.h"
#include "gles1/ffgen/scratch_allocator.h"
#include "gles1/ffgen/special_shader.h"
#include "gles1/ffgen/vertex_unpack.h"
#include "platform/pixel_format.h"
#include "sim/shader/interpreter.h"
#include "tests/support/host_failure.h"
#include "tests/support/platform_fixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

namespace {

using sim::shader::Registers;
using sim::shader::Words;
using Colour = std::array<float, 4>;

// Named to sim::FailCall to make the compile step fail while everything before it succeeds.
constexpr const char* kCompile = "ZOLCorvexCompileToHw";

// Programs are generated, linked and then run in the shader interpreter, with no draw involved.
// The fixture is itself the texture sampler because the interpreter has to be handed one, so
// RunPixels passes *this.
class Generators : public PlatformTest, public sim::shader::TextureSampler {
protected:
    // The destructor body runs before the members are destroyed, so the context goes while the
    // scratch allocator and the options still exist.
    ~Generators() override { ZOLCorvexDestroyContext(m_hCorvex); }

    static void* Allocate(void*, size_t uSize) { return std::malloc(uSize); }
    static void Free(void*, void* pvBlock) { std::free(pvBlock); }

    std::array<sim::shader::Floats, 4> Sample(const sim::shader::SampleRequest&) override { return {}; }

    // Runs a pixel program on one word of tile value. Ordinary constant component i has the value constant(i).
    uint32_t RunPixels(const CorvexHwProgram& hw, uint32_t uPixel, const Colour& afColour,
                       const std::function<uint32_t(uint32_t)>& constant = {})
    {
        // Registers that no table places stay zero.
        std::vector<uint32_t> auShared(hw.uSharedRegisterCount);
        for (const CorvexConstantTable& table : hw.Tables()) {
            // An empty constant function throws when called, so a caller may leave it out only for
            // a program that has no ordinary constants in registers.
            for (const auto& placement : table[CorvexConstantBuffer::Ordinary].InRegisters())
                auShared[placement.uHwWord] = constant(placement.SourceIndex());
            // A builtin placement carries its value in uSource, so it is stored as it stands,
            // where an ordinary one gives an index to look up.
            for (const auto& placement : table[CorvexConstantBuffer::Builtin].InRegisters())
                auShared[placement.uHwWord] = placement.uSource;
        }

        Registers registers;
        registers.pixel[0] = Words{uPixel};
        // The iterated colour takes four consecutive input registers, one per component, each
        // holding the bits of a float.
        for (unsigned c = 0; c < 4; ++c)
            registers.inputs[4 * ToUnderlying(CorvexIterated::Colour) + c] =
                Words{std::bit_cast<uint32_t>(afColour[c])};
        // The result is read from the register that held the old pixel, so channels the program
        // leaves alone come back unchanged.
        sim::shader::Program(hw.Code()).RunPixels(registers, auShared, *this);
        return registers.pixel[0][0];
    }

    PFOKey OutputKey(PixelFormat eFormat) const
    {
        return {.asTargets = {PFOTarget{PFORegisterFormat::UNorm8, eFormat}}, .hCorvex = m_hCorvex};
    }

    // Links an empty texture blend in front of the output program and runs the pair on one pixel.
    // The flags reach only the output program, which lets a test claim something about alpha that
    // the colour contradicts.
    uint32_t Output(const PFOKey& key, const Colour& afColour, uint32_t uPixel, Flags<CorvexHwFlag> uFlags = {})
    {
        const auto psBlend = SetupTextureBlend(m_hCorvex, {}, m_options);
        const auto psOutput = PFOGenerateProgram(key, uFlags, m_options);
        return RunPixels(*LinkPrograms({nullptr, Allocate, Free}, psBlend->sCompiled, psOutput->sCompiled), uPixel,
                         afColour);
    }

    // One constant component is enough for the target, since four UNorm8 channels share a register
    // word. Bit 0 of uChannelMask stands for red and bit 3 for alpha, so 15 writes the whole
    // pixel.
    SpecialObjectDesc ConstantBackground(uint32_t uChannelMask) const
    {
        return {.eKind = SpecialObjectKind::MixedBackground,
                .auChannelMask = {uChannelMask},
                .uConstantOutputMask = 1,
                .auOutputWriteMask = {CorvexMask::kX},
                .auConstantComponents = {1},
                .uExtraOutputRegister = kNoExtraOutput,
                .aePixelFormat = {PixelFormat::RGBA8},
                .aeRegisterFormat = {PFORegisterFormat::UNorm8},
                .hCorvex = m_hCorvex};
    }

    CorvexContext* m_hCorvex = ZOLCorvexCreateContext(
        nullptr, [](void*, uint32_t uSize) { return std::malloc(uSize); }, Free, nullptr, nullptr, nullptr, nullptr,
        nullptr);
    std::unique_ptr<ScratchAllocator> m_psScratch = ScratchInit();
    // Keeps a plain pointer to the allocator, so it has to be declared after m_psScratch: members
    // are initialised in the order of their declarations.
    ShaderGenOptions m_options{.psScratch = m_psScratch.get()};
};

// With an instruction missing, a program would compile and then draw wrongly for as long as it stays cached.
TEST_F(Generators, AFailedAllocationGivesNoProgram)
{
    // Capturing has to start before the first failure, because the last check looks for a message
    // logged during the loops.
    sim::CaptureMessages();
    const FFTNLKey tnl{.uFlags = FFTNLFlag::Transform | FFTNLFlag::Normals | FFTNLFlag::Lighting,
                       .uDirectionalLights = 1};
    const FFBKey blend{.uFlags = FFBFlag::Fog | FFBFlag::AlphaTest};
    PFOKey output = OutputKey(PixelFormat::RGBA8);
    output.eMode = PFOMode::LogicOp;
    const VUPOperation pad[] = {{VUPKind::Pad, 3}};

    // Each entry reduces its generator's result to whether a program came out, so one loop can
    // treat pointers and program objects alike.
    const std::function<bool()> generators[] = {
        [&] { return ConstructFFTNLProgram(tnl, m_hCorvex, m_options) != nullptr; },
        [&] { return SetupTextureBlend(m_hCorvex, blend, m_options) != nullptr; },
        [&] { return PFOGenerateProgram(output, {}, m_options) != nullptr; },
        [&] {
            return !!CreateVertexUnpackPaddingCode({m_hCorvex, pad}, m_options);
        },
        [&] { return !!CreateSpecialObjectPixelShader(ConstantBackground(15), m_options); },
    };
    for (const auto& generate : generators) {
        SCOPED_TRACE(&generate - generators);
        // Fails the first allocation, then the second, and so on, until a run finishes without
        // reaching the chosen one. A generator that allocates five times must give nothing in runs
        // 1 to 5 and a program in run 6.
        for (uint32_t uNth = 1;; ++uNth) {
            HostAllocationFailure failure(uNth);
            const bool bGenerated = generate();
            // Exactly one of the two may be true. A program despite a failed allocation stops the
            // test, and so does a missing program when no allocation failed.
            ASSERT_NE(bGenerated, failure.Happened()) << "allocation " << uNth;
            if (bGenerated)
                break;
        }
        // Memory is no longer short here, so the compile is the only step left to fail.
        sim::FailCall(kCompile);
        EXPECT_FALSE(generate());
    }
    // The allocator is shared by all the runs above, so a block that one failure path forgot to
    // give back would still be here.
    EXPECT_TRUE(m_psScratch->apBlocks.empty());
    EXPECT_TRUE(WasLogged("PFOAppendInstruction: Failed to allocate memory for new instruction"));
}

TEST_F(Generators, ScratchMarkFreesOnlyWhatCameAfterItEvenWhenTheArrayGrows)
{
    // Frees what follows at the end of the test, pvKept included. The inner mark ends at its
    // closing brace and must stop short of that block.
    const ScratchMark outer(*m_psScratch);
    const void* pvKept = CorvexPoolAlloc(*m_psScratch, 8);
    {
        const ScratchMark inner(*m_psScratch);
        // Enough blocks to make the array grow while the inner mark is alive. The mark has to find
        // its place again after the elements have moved.
        for (int i = 0; i < 5000; ++i)
            ASSERT_NE(CorvexPoolAlloc(*m_psScratch, 8), nullptr);
    }
    // With pvKept last again, all 5000 later blocks are gone and the earlier one has survived.
    EXPECT_EQ(m_psScratch->apBlocks.back().get(), pvKept);
}

// Alpha-to-one forces the arithmetic, which must agree with the pixel-blend instruction given an alpha of one.
TEST_F(Generators, ShaderBlendAgreesWithTheBlendInstruction)
{
    // Takes each mix of 3 equations, 11 source factors and 10 destination factors once for colour.
    // Case 100 has equation 100 % 3 = 1, source factor 33 % 11 = 0 and destination factor 100 / 33
    // = 3.
    for (uint32_t uCase = 0; uCase < 3 * 11 * 10; ++uCase) {
        PFOKey key = OutputKey(PixelFormat::RGBA8);
        PFOTarget& target = key.asTargets[0];
        target.sColour = {CorvexBlendEquation{uCase % 3}, BlendFactor{uCase / 3 % 11}, BlendFactor{uCase / 33}};
        // Odd cases blend alpha like colour. Even ones usually differ: case 100 has equation 50 %
        // 3 = 2, source factor 1 and destination factor 0 for alpha.
        target.sAlpha =
            uCase % 2 ? target.sColour
                      : PFOBlend{CorvexBlendEquation{uCase / 2 % 3}, BlendFactor{uCase % 11}, BlendFactor{uCase % 10}};
        // Every fifth case gets a mask from its number, so case 100 writes only blue (100 % 16 =
        // 4). The others write all four channels.
        target.uColourMask = uCase % 5 ? 15 : uCase % 16;

        // The reference has a real alpha of one and must be drawn before the key changes. The
        // second run passes 0.2, which shows in the result if any factor or the stored alpha still
        // uses it.
        const uint32_t uExpected = Output(key, {0.81f, 0.33f, 0.57f, 1}, 0x5320C477);
        key.bAlphaToOne = true;
        EXPECT_EQ(Output(key, {0.81f, 0.33f, 0.57f, 0.2f}, 0x5320C477), uExpected) << "case " << uCase;
    }
}

TEST_F(Generators, AlphaThatTheBackEndKnowsIsFoldedIntoTheFactors)
{
    // The alpha of 0.2 contradicts both flags, so the result shows which was used. AlphaIsOne
    // makes the factors 1 and 0, and red replaces green; AlphaIsZero makes them 0 and 1, and green
    // stays. Weighing by 0.2 would leave 0x33 in red and 0xCC in green. The stored alpha is 0.2 *
    // 255 = 0x33 in both.
    PFOKey key = OutputKey(PixelFormat::RGBA8);
    key.asTargets[0].sColour = {CorvexBlendEquation::Add, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
    EXPECT_EQ(Output(key, {1, 0, 0, 0.2f}, 0xFF00, CorvexHwFlag::AlphaIsOne), 0x330000FFu);
    EXPECT_EQ(Output(key, {1, 0, 0, 0.2f}, 0xFF00, CorvexHwFlag::AlphaIsZero), 0x3300FF00u);
}

TEST_F(Generators, LuminanceAlphaTargetKeepsItsMaskedAlpha)
{
    // This format keeps alpha in its second byte, so the mask's fourth bit has to protect the
    // second channel. Luminance becomes 0.2 * 255 = 0x33 while 0x77 stays. Only 16 bits belong to
    // the pixel, hence the 0xFFFF.
    PFOKey key = OutputKey(PixelFormat::LA8);
    key.asTargets[0].uColourMask = CorvexMask::kXYZ;
    EXPECT_EQ(Output(key, {0.2f, 0, 0, 1}, 0x7700) & 0xFFFF, 0x7733u);
}

TEST_F(Generators, OutputsFromTheNinthWordOnAreWrittenInWholeWords)
{
    using enum PFORegisterFormat;
    // A register word holds four UNorm8 channels, two F16 or one F32, and the widened mask fills
    // up the last word in use. One F16 channel grows from 0001 to 0011, while three F32 channels
    // already end on a word.
    const struct {
        PFOTarget target;
        uint32_t uWords;
        uint16_t uMask;
        uint16_t uWidenedMask;
    } cases[] = {
        {{UNorm8, PixelFormat::R8}, 1, 0b0001, 0b1111},  {{F16, PixelFormat::R8}, 1, 0b0001, 0b0011},
        {{F16, PixelFormat::B5G6R5}, 2, 0b0111, 0b1111}, {{F32, PixelFormat::RGB32Float}, 3, 0b0111, 0b0111},
        {{F16, PixelFormat::A8}, 2, 0b1111, 0b1111},
    };
    const PFOKey key;
    for (const auto& [target, uWords, uMask, uWidenedMask] : cases) {
        SCOPED_TRACE(ToUnderlying(target.ePixelFormat));
        EXPECT_EQ(PFOOutputWords(target), uWords);
        // Offsets count from zero: 7 is the eighth word, the last with an exact mask, and 8 is the
        // ninth.
        EXPECT_EQ(PFOOutputLayout({.key = key, .options = m_options, .uOutputOffset = 7}, target).uChannels, uMask);
        EXPECT_EQ(PFOOutputLayout({.key = key, .options = m_options, .uOutputOffset = 8}, target).uChannels,
                  uWidenedMask);
    }
}

TEST_F(Generators, SampleCoverageAsksForTheSampleMaskUnlessALogicOpIsOn)
{
    PFOKey key = OutputKey(PixelFormat::RGBA8);
    key.bAlphaToCoverage = key.bSampleCoverage = true;
    const auto psProgram = PFOGenerateProgram(key, {}, m_options);
    ASSERT_EQ(psProgram->asGroups.size(), 1u);
    EXPECT_EQ(psProgram->asGroups[0].eKind, PFOConstantKind::SampleMask);

    // Both coverage flags stay set, so the mode alone accounts for the empty list.
    key.eMode = PFOMode::LogicOp;
    EXPECT_TRUE(PFOGenerateProgram(key, {}, m_options)->asGroups.empty());
}

TEST_F(Generators, LongestTextureBlendProgramFitsItsArray)
{
    // Turns on what costs instructions in all four units at once: inverted arguments, different
    // functions for colour and alpha, and layered projective sampling, with two-sided colour, fog
    // and the alpha test on top. An option that makes programs longer has to be added here, or
    // this key is no longer the longest case.
    constexpr uint8_t kOneMinus = TextureBlendSourceByte::OneMinus(true);
    FFBKey key{.uUnitCount = 4};
    key.uFlags |= FFBFlag::TwoSided | FFBFlag::Fog | FFBFlag::AlphaTest;
    for (uint32_t i = 0; i < 4; ++i) {
        key.asUnits[i] = {.bValid = true,
                          .sColour = {FFBFunction::Dot3RGB},
                          .sAlpha = {FFBFunction::AddSigned},
                          .auColourArguments = {kOneMinus, kOneMinus},
                          .auAlphaArguments = {kOneMinus, kOneMinus},
                          .uSampleKind = FFBSampleKind::Layered | FFBSampleKind::Projective,
                          .uUnit = i,
                          .bLayered = true};
    }
    EXPECT_NE(SetupTextureBlend(m_hCorvex, key, m_options), nullptr);
}

TEST_F(Generators, ConstantBackgroundUnderAMaskKeepsTheOtherChannels)
{
    const CompiledProgram program = CreateSpecialObjectPixelShader(ConstantBackground(0b0101), m_options);
    // Mask 0101 selects red and blue, the first and third bytes from the low end: 0x44 becomes
    // 0xBB and 0x22 becomes 0xAA, while 0x33 and 0x11 stay. The constant is zero in the other two
    // bytes, so writing them would show.
    EXPECT_EQ(RunPixels(*program.psHw, 0x11223344, {}, [](uint32_t) { return 0x00AA00BB; }), 0x11AA33BBu);
}

TEST_F(Generators, SpecialShaderIsCompiledAgainOnlyWhenAskedTo)
{
    sim::CaptureMessages();
    SpecialObjectDesc desc = ConstantBackground(15);
    // One compile fails for want of constant space. Without bRetryCompile that is final and gets
    // logged; with it a second compile succeeds, and its program must no longer carry the
    // RegisterConstants flag.
    for (const bool bRetry : {false, true}) {
        desc.bRetryCompile = bRetry;
        sim::FailCall(kCompile, 1, 1, static_cast<ZOLSRV_ERROR>(CorvexError::TooManyConstants));
        const CompiledProgram program = CreateSpecialObjectPixelShader(desc, m_options);
        ASSERT_EQ(!!program, bRetry);
        if (bRetry)
            EXPECT_TRUE(program.psParams->uTargetFlags.None(CorvexTargetFlag::RegisterConstants));
        else
            EXPECT_TRUE(WasLogged("CreateSpecialObjectPixelShader: ZOLCorvexCompileToHw failed with error (7)"));
    }
}

TEST_F(Generators, UnpackRefusesOperationsItDoesNotKnow)
{
    sim::CaptureMessages();
    // The first two are refused for their padding and kind, the others for their format. Fixed is
    // refused here only as a conversion to integer.
    const std::pair<VUPOperation, const char*> cases[] = {
        {{.eKind = VUPKind::Pad, .ePadding = VUPPadding{3}}, "Operation 1 has invalid padding value"},
        {{.eKind = VUPKind{3}}, "Operation 1 has invalid type"},
        {{.eFormat = VUPFormat{12}}, "UNPACK (to float) format (12) not supported"},
        {{.eFormat = VUPFormat::Fixed, .bToInteger = true}, "UNPACK (to integer) format (6) not supported"},
    };
    for (const auto& [operation, pszMessage] : cases) {
        // A valid copy comes first, so the bad operation has index 1, as the messages say, and is
        // met when the program has already been begun.
        const VUPOperation asOperations[] = {{VUPKind::Copy, 0, 1}, operation};
        EXPECT_FALSE(CreateVertexUnpackPaddingCode({m_hCorvex, asOperations}, m_options));
        EXPECT_TRUE(WasLogged(pszMessage));
    }
}

} // namespace
