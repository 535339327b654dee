/*
 * Checks how a pixel format and a register format together decide the packing of a colour, without
 * running any shader. The tests cover the choice of pack mode, the instructions set up for a
 * reordered format, clear colours packed on the CPU, and the conversion to half floats. Expected
 * values are written out as literal words, so they don't depend on the code under test.
 */
#include "gles1/ffgen/operand.h"
#include "gles1/ffgen/pixel_pack.h"
#include "platform/pixel_format.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using enum PixelFormat;
using Register = PFORegisterFormat;

TEST(PixelPack, ModeFollowsTheFormatAndTheRegisters)
{
    // Neither format decides alone: RGBA8 packs as U8 or F16 depending on its registers, while its
    // sRGB form needs F16 even from UNorm8 ones. An empty mode means the format cannot be packed.
    const struct {
        PixelFormat eFormat;
        Register eRegisters;
        std::optional<PackMode> eMode;
    } cases[] = {
        {RGBA8, Register::UNorm8, PackMode::U8},       {RGBA8, Register::F16, PackMode::F16},
        {B5G6R5, Register::UNorm8, PackMode::U8},      {RGBA8sRGB, Register::UNorm8, PackMode::F16},
        {RGBA8UInt, Register::F16, PackMode::U8},      {RGBA16Float, Register::UNorm8, PackMode::F16},
        {RGBA32Float, Register::F16, PackMode::F32},   {RGB10A2UInt, Register::F16, PackMode::U1010102},
        {RGBA10In16, Register::F16, PackMode::F16},    {RGBA10In16, Register::UNorm1010102, PackMode::U1010102},
        {RGBA32Typeless, Register::F16, std::nullopt}, {None, Register::F16, std::nullopt},
    };
    for (const auto& [eFormat, eRegisters, eMode] : cases)
        EXPECT_EQ(SelectPackMode(eFormat, eRegisters), eMode) << "format " << ToUnderlying(eFormat);
}

TEST(PixelPack, TenBitIntegersAreReorderedInFloatRegistersBeforeThePack)
{
    // The move swaps red and blue within temporary 3, so packing this format overwrites its own
    // source.
    const auto pack = SetupPackInstructions(BGR10A2UInt, Register::UNorm8, PackDirection::Pack, Pixel(0).Dest(),
                                            Temp(3).AsBits().Source(), CorvexPackRounding::Nearest);
    ASSERT_TRUE(pack && pack->uCount == 2);
    const auto& [move, convert] = pack->asInstructions;
    EXPECT_EQ(move.eOpcode, CorvexOpcode::Mov);
    EXPECT_EQ(CorvexSwizzle{move.asSrc[0].uChannels}, CorvexSwizzle::ZYXW);
    EXPECT_EQ(move.sDest.uNumber, 3u);
    EXPECT_EQ(move.sDest.eFormat, CorvexDataFormat::F32);
    EXPECT_EQ(convert.eOpcode, CorvexOpcode::Pack);
    EXPECT_EQ(convert.sDest.eType, CorvexRegisterType::Pixel);
}

TEST(PixelPack, ClearColourLandsInItsRegisterAndNowhereElse)
{
    constexpr uint32_t kUntouched = 0xAAAAAAAA;
    constexpr std::array afColour{1.0f, 0.5f, 0.0f, 0.25f};
    // Half floats take two channels to a word: 1.0 is 0x3C00 and 0.5 is 0x3800. B5G6R5 has no
    // alpha, so the upper half of its second word keeps 0xAAAA.
    const struct {
        PixelFormat eFormat;
        Register eRegisters;
        std::array<uint32_t, 2> auWords;
    } cases[] = {
        {RGBA8, Register::UNorm8, {0x400080FF, kUntouched}},
        {RGBA8, Register::F16, {0x38003C00, 0x34000000}},
        {B5G6R5, Register::F16, {0x38003C00, 0xAAAA0000}},
        {A8, Register::UNorm8, {0xAAAAAA40, kUntouched}},
        {RGBA10In16, Register::UNorm1010102, {0x400803FF, kUntouched}},
        {RGBA8UInt, Register::F16, {0, kUntouched}},
    };
    for (const auto& [eFormat, eRegisters, auWords] : cases) {
        std::array auPacked{kUntouched, kUntouched, kUntouched, kUntouched};
        // Packing starts at word 1, which leaves an untouched word on each side to reveal stray
        // writes.
        ASSERT_TRUE(PackClearColour(eFormat, eRegisters, 1, 0, afColour, auPacked.data()));
        EXPECT_THAT(auPacked, testing::ElementsAre(kUntouched, auWords[0], auWords[1], kUntouched))
            << "format " << ToUnderlying(eFormat);
    }
    // Refusal has to come before any write, as the destination is null.
    EXPECT_FALSE(PackClearColour(RGBA32Typeless, Register::F16, 0, 0, afColour, nullptr));
}

TEST(PixelPack, HalvesRoundUpOnlyWithAnOddIntegerPart)
{
    // 1.3 lies 307.2 steps above 1 and goes up to 308 (0x134); 2.3 lies 153.6 steps above 2 and is
    // cut to 153 (0x099). The top exponent holds ordinary numbers, so 70000 is 0x7C45 and not
    // infinity, and -200000 is held at 0xFFFF.
    const std::pair<float, uint16_t> cases[] = {
        {1.3f, 0x3D34}, {2.3f, 0x4099},       {3.3f, 0x429A},     {0.1f, 0x2E66}, {6e-8f, 0x0001},
        {1e-8f, 0},     {-200000.0f, 0xFFFF}, {70000.0f, 0x7C45}, {NAN, 0x7FFF},
    };
    for (const auto& [fValue, uHalf] : cases)
        EXPECT_EQ(FloatToHalfSaturate(fValue), uHalf) << fValue;
}

} // namespace
