/*
 * Checks the words that the draw code packs for the hardware against literal values, with no GL
 * context set up. The tests fill plain inputs, call a packing or checking function, and compare
 * whole words or masked fields. Input that has no encoding is expected to give an empty result,
 * not a clamped one. The depth and stencil test differs in that its function changes a render
 * surface in place, and the result is read back from there. No state is shared between the tests,
 * so their order does not matter.
 */
#include "gles1/draw/dce_commands.h"
#include "gles1/draw/depth_stencil.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/draw/fbc_clear_value.h"
#include "gles1/draw/pbe_words.h"

#include <gmock/gmock.h>

namespace {

TEST(ControlStream, VertexBatchSizes)
{
    // Each row holds the output count, then the expected batch size and second size. A second size
    // of 0 is a valid answer, not a failure.
    const uint32_t aauCases[][3] = {{4, 128, 0}, {20, 72, 72}, {255, 28, 4}};
    for (const auto& [uOutputs, uBatch, uSecond] : aauCases) {
        const VertexCAMSize sSize = CalculateVertexCAMSize(uOutputs).value();
        EXPECT_EQ(sSize.uBatchSize, uBatch) << uOutputs;
        EXPECT_EQ(sSize.uSecondSize, uSecond) << uOutputs;
    }
    // Too many outputs must be reported as an empty result, which callers have to test before
    // using the sizes.
    EXPECT_FALSE(CalculateVertexCAMSize(2000));
}

TEST(ControlStream, CommandWords)
{
    // The code address appears in both kicks shifted right by four, 0x1230 as 0x123. The data
    // address keeps its position but loses its low four bits, 0x4568 becoming 0x4560.
    const VertexPDSProgram sProgram{.uCodeAddress = 0x1230, .uDataAddress = 0x4568, .uDataDwords = 9, .uTemps = 3};
    EXPECT_THAT(VertexProgramKick(sProgram, 4, {128, 0}, 4).auWords,
                testing::ElementsAre(0x0402FE4008200000, 0x0080000620000123, 0x4560));
    EXPECT_THAT(VertexConstantsKick(sProgram, 65).auWords,
                testing::ElementsAre(0x0480004008000000, 0x0002000600000123, 0x4560));
    // The address is held in units of four bytes, 0x1000 becoming 0x400, and the 3 sits at bit 46.
    EXPECT_EQ(StateLinkWord(3, 0x1000), 0x0100C00000000400u);
}

TEST(PixelBackEnd, TwiddledFramebufferObject)
{
    const PBEWords sWords = WritePBEEmitState({.eOrientation = SurfaceOrientation::BottomUp,
                                               .uWidth = 16,
                                               .uHeight = 16,
                                               .uStrideInBytes = 64,
                                               .uDevAddr = 0x8012'3456'7800,
                                               .ePixelFormat = PixelFormat::RGBA8,
                                               .eLayout = MemoryLayout::Twiddled},
                                              {.bFlipY = true, .bDither = true})
                                .value();
    // The low 32 bits of the 48-bit device address.
    EXPECT_EQ(sWords.uAddressLow, 0x34567800u);
    EXPECT_EQ(sWords.uEmitWord1, 0x402012u);
    EXPECT_EQ(sWords.uState, 0x400100u | 4u << 24 | 4u << 29 | 1u << 13 | 2u << 16 | 3u << 19);
    // Extents are stored less one, width in the upper half and height in the lower: 16 by 16 gives
    // 15 and 15.
    EXPECT_EQ(sWords.uExtent, 0xF0000000Fu);
    // The stride is counted in pixels, also less one: 64 bytes at 4 bytes a pixel are 16, stored
    // as 15.
    EXPECT_EQ(sWords.uStride, 0xF00000000u);
}

TEST(PixelBackEnd, WindowFormats)
{
    // The 256 byte stride stays the same for every format. For RGBA32Float, 50 pixels would need
    // 800 bytes, yet words are still expected, so whether a row fits has to be checked elsewhere,
    // as IsDrawableAddressable does.
    const auto words = [](PixelFormat eFormat, SurfaceOrientation eOrientation = {}, uint32_t uFBCMode = 0) {
        return WritePBEEmitState({.eOrientation = eOrientation,
                                  .uWidth = 50,
                                  .uHeight = 20,
                                  .uStrideInBytes = 256,
                                  .ePixelFormat = eFormat,
                                  .uFBCMode = uFBCMode},
                                 {.bFlipY = true, .bDither = true});
    };
    EXPECT_EQ(words(PixelFormat::B5G6R5, SurfaceOrientation::Rotated90)->uState & 0x3FF, 0x303u);
    EXPECT_EQ(words(PixelFormat::RG8sRGB)->uState & 0x60, 0x60u);
    EXPECT_EQ(words(PixelFormat::RGBA32Float)->eAccumMode, hw::PBEAccumMode::Bytes);
    // A block-compressed format cannot be rendered to, so there are no words.
    EXPECT_FALSE(words(PixelFormat::ETCRGB));

    const std::pair<PixelFormat, uint64_t> aYUVOrders[] = {{PixelFormat::UYVY, 0x184400},
                                                           {PixelFormat::VYUY, 0x194000},
                                                           {PixelFormat::YUYV, 0x32800},
                                                           {PixelFormat::YVYU, 0xB0800},
                                                           {PixelFormat::YUV10X2, 0x182800}};
    // The whole state word is compared, so a stray bit fails as well as a wrong channel order. The
    // bits 0x101 are common to all five formats.
    for (const auto& [eFormat, uOrder] : aYUVOrders)
        EXPECT_EQ(words(eFormat)->uState, uOrder | 0x101) << int(eFormat);
    EXPECT_EQ(words(PixelFormat::UYVY)->uEmitWord1 & 0x60000000, 0x60000000u);
    // Two pixels share one unit of UYVY, so a width of 50 is 25 units, stored as 24. The height of
    // 20 is not halved and is stored as 19.
    EXPECT_EQ(words(PixelFormat::UYVY)->uExtent, uint64_t{24} << 32 | 19);

    const PBEWords sCompressed = words(PixelFormat::BGRA8, {}, 2).value();
    // The compression mode 2 lands at bit 3, giving 0x10.
    EXPECT_EQ(sCompressed.uState & 0x18, 0x10u);
    // With compression the extent covers 64 columns instead of 50, which is the full 256 byte row
    // at 4 bytes a pixel. The height stays 20.
    EXPECT_EQ(sCompressed.uExtent, uint64_t{63} << 32 | 19);
}

// Any window system's record: the render words hold 16384 columns and 65536 rows with the origin, the back end's stride
// 65536 pixels, and the CPU paths read rows of the record's stride.
TEST(PixelBackEnd, AddressesOnlyDrawablesThatItsWordsHoldAndThatFitTheirRows)
{
    struct Row {
        DrawableParams sParams;
        bool bAddressable;
    };
    const auto record = [](uint32_t uWidth, uint32_t uHeight, uint32_t uStride,
                           PixelFormat eFormat = PixelFormat::BGRA8) {
        return DrawableParams{.uWidth = uWidth, .uHeight = uHeight, .uStrideInBytes = uStride, .ePixelFormat = eFormat};
    };
    const auto at = [](DrawableParams sParams, uint32_t uOriginX, uint32_t uOriginY) {
        sParams.uOriginX = uOriginX;
        sParams.uOriginY = uOriginY;
        return sParams;
    };
    const auto rotated = [](DrawableParams sParams) {
        sParams.eOrientation = SurfaceOrientation::Rotated90;
        return sParams;
    };
    const auto twiddled = [](DrawableParams sParams) {
        sParams.eLayout = MemoryLayout::Twiddled;
        return sParams;
    };
    // Limits are tested on both sides, and the origin counts towards them: 16000 + 384 is 16384
    // and passes, one more column fails. Width 0x7FFFFFE1 rounded up to 32 and times 4 would wrap
    // to 0 in 32 bits and seem to fit a stride of 0. Rotated rows run along the height, so 100
    // pixels need 400 bytes. Twiddled rows need a power of two, so 48 pixels take the room of 64.
    const Row rows[] = {
        {record(16384, 1, 16384 * 4), true},
        {record(16385, 1, 16416 * 4), false},
        {record(1, 65536, 128), true},
        {record(1, 65537, 128), false},
        {at(record(384, 1, 16384 * 4), 16000, 0), true},
        {at(record(385, 1, 16416 * 4), 16000, 0), false},
        {at(record(1, 1, 128), 0, 65536), false},
        {record(0x7FFFFFE1, 1, 0), false},
        {record(64, 1, 128), false},
        {record(64, 1, 128, PixelFormat::B5G6R5), true},
        {rotated(record(64, 100, 256)), false},
        {rotated(record(64, 100, 400)), true},
        {twiddled(record(48, 1, 48 * 4)), false},
        {twiddled(record(48, 1, 64 * 4)), true},
        {record(64, 1, 65536 * 4), true},
        {record(64, 1, 65537 * 4), false},
    };
    for (const auto& [sParams, bAddressable] : rows) {
        EXPECT_EQ(IsDrawableAddressable(sParams), bAddressable)
            << sParams.uWidth << " x " << sParams.uHeight << ", stride " << sParams.uStrideInBytes;
    }
}

// Pixels narrower than 32 bits are repeated to fill the word, and wider ones give only their first
// 32 bits.
TEST(FBCClearValue, PacksTheFirstWordOfThePixel)
{
    // For L8, 0.2 x 255 is 51, or 0x33, four times over. RGBA32Float is expected as half floats, 1
    // as 0x3C00 and 2 as 0x4000, whereas R32Float keeps the full float. A format that cannot be
    // packed gives 0.
    const struct {
        PixelFormat eFormat;
        Vector4 afColour;
        uint32_t uValue;
    } asCases[] = {
        {PixelFormat::RGBA8, {1, 0, 0, 1}, 0xFF0000FF},       {PixelFormat::BGRA8, {1, 0.5f, 0, 0}, 0x00FF8000},
        {PixelFormat::B5G6R5, {1, 0, 0, 1}, 0xF800F800},      {PixelFormat::B5G5R5A1, {0, 1, 0, 1}, 0x83E083E0},
        {PixelFormat::L8, {0.2f, 0, 0, 1}, 0x33333333},       {PixelFormat::RGBA8SNorm, {-1, 1, 0, 0}, 0x00007F81},
        {PixelFormat::RGBA32Float, {1, 2, 3, 4}, 0x40003C00}, {PixelFormat::R32Float, {1, 0, 0, 0}, 0x3F800000},
        {PixelFormat::RGB9E5, {1, 0.5f, 0, 0}, 0x80010100},   {PixelFormat::ETCRGB, {1, 1, 1, 1}, 0},
    };
    for (const auto& sCase : asCases)
        EXPECT_EQ(PackFBCClearValue(sCase.eFormat, sCase.afColour), sCase.uValue) << int(sCase.eFormat);
}

TEST(DepthStencil, WindowLoadsAndStoresByMode)
{
    using enum ExternalZBufferMode;
    // Without stencil, 0x3300 becomes 0x2200. Apart from Untouched, the old word is replaced and
    // not added to: 0x3000 with stored contents becomes 0x0300, and 0x3300 without them becomes 0.
    const struct {
        ExternalZBufferMode eMode;
        ZLSPhase ePhase;
        bool bStencil, bStored;
        uint32_t uBefore, uAfter;
    } asCases[] = {
        {Always, ZLSPhase::StartOfFrame, true, false, 0, 0x3300},
        {Always, ZLSPhase::StartOfFrame, false, false, 0, 0x2200},
        {Always, ZLSPhase::MidFrameRender, true, false, 0, 0x3000},
        {WhenNeeded, ZLSPhase::StartOfFrame, true, false, 0x3300, 0},
        {WhenNeeded, ZLSPhase::StartOfFrame, true, true, 0x3000, 0x0300},
        {WhenNeeded, ZLSPhase::MidFrameRender, false, false, 0, 0x2000},
        {Untouched, ZLSPhase::MidFrameRender, true, true, 0x0200, 0x0200},
    };
    for (const auto& sCase : asCases) {
        const auto psSurface = std::make_unique<RenderSurface>();
        // These two pointers just have to be non-null. Neither leads to an object of its type, so
        // SetupZLSRegs may test them but must not read through them.
        psSurface->psDrawable = reinterpret_cast<EGLDrawable*>(psSurface.get());
        psSurface->hZSBuffer = reinterpret_cast<TYXZSBuffer*>(psSurface.get());
        psSurface->bHasStencil = sCase.bStencil;
        psSurface->bZSContentsStored = sCase.bStored;
        psSurface->uZLSControl = sCase.uBefore;
        EXPECT_TRUE(SetupZLSRegs(sCase.eMode, *psSurface, sCase.ePhase));
        // The subtraction gives the row's index, which works because sCase is a reference into the
        // array; a copy would have an unrelated address.
        EXPECT_EQ(psSurface->uZLSControl, sCase.uAfter) << "case " << &sCase - asCases;
    }
}

} // namespace
