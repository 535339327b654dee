/*
 * Checks the conversion between linear and twiddled images against a slow reference, Interleave,
 * which places one coordinate bit at a time. The address functions are compared with it first, and
 * then ExpectRoundTrip uses it to predict both destinations of a conversion there and back. The
 * unit that moves is a texel, a pair of pixels or a compressed block, so each case names its size
 * both in texels and in units.
 */
#include "common/texlayout/twiddle.h"

#include "common/texlayout/twiddle_address.h"
#include "tests/support/platform_fixture.h"

#include <bit>
#include <random>

namespace {

// One bit at a time, for as long as each side has any.
uint32_t Interleave(uint32_t uWidth, uint32_t uHeight, uint32_t x, uint32_t y)
{
    // x gives the lowest bit, and when the shorter side runs out the longer one fills the rest.
    // For 8 by 2 with x = 5 and y = 1, the bits from the lowest are 1, 1, 0, 1, which makes 11.
    uint32_t uIndex = 0;
    for (uint32_t uBit = 1, uOut = 0; uBit < uWidth || uBit < uHeight; uBit <<= 1) {
        if (uBit < uWidth)
            uIndex |= !!(x & uBit) << uOut++;
        if (uBit < uHeight)
            uIndex |= !!(y & uBit) << uOut++;
    }
    return uIndex;
}

constexpr uint8_t kUntouched = 0xEE;
constexpr size_t kGuardBytes = 64;

// The generator keeps its default seed, so a failure repeats with the same bytes.
std::vector<uint8_t> Noise(size_t uBytes)
{
    std::vector<uint8_t> bytes(uBytes);
    std::minstd_rand random;
    for (uint8_t& uByte : bytes)
        uByte = static_cast<uint8_t>(random() >> 8);
    return bytes;
}

struct Shape {
    uint32_t uWidth, uHeight, uPitch;
};

// Converts both ways, and compares the whole of both destinations, so that a stray write shows too.
void ExpectRoundTrip(PixelFormat eFormat, Shape sTexels, Shape sUnits, size_t uUnit, bool bYFirst = false)
{
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(eFormat) << ", " << sTexels.uWidth << " x "
                                    << sTexels.uHeight);
    const auto [uWidth, uHeight, uPitch] = sUnits;
    // Twiddled storage covers whole powers of two: 5 by 3 texels take 8 by 4 units. The units
    // outside the image must keep their filler.
    const size_t uTwiddledUnits = size_t{std::bit_ceil(uWidth)} * std::bit_ceil(uHeight);
    // The last row ends at its width and not at its pitch: 5 by 3 with pitch 7 has 2 * 7 + 5 = 19
    // units. The test for zero height keeps uHeight - 1 from wrapping round.
    const size_t uLinearUnits = bYFirst ? uTwiddledUnits : uHeight ? size_t{uHeight - 1} * uPitch + uWidth : 0;
    const std::vector<uint8_t> source = Noise(uLinearUnits * uUnit);

    std::vector<uint8_t> twiddled(uTwiddledUnits * uUnit + kGuardBytes, kUntouched), expectedTwiddled = twiddled;
    std::vector<uint8_t> linear(source.size() + kGuardBytes, kUntouched), expectedLinear = linear;
    for (uint32_t y = 0; y < uHeight; ++y) {
        for (uint32_t x = 0; x < uWidth; ++x) {
            // With bYFirst the source is itself interleaved, with y giving the lowest bit, so the
            // pitch plays no part.
            const size_t uFrom = (bYFirst ? Interleave(uHeight, uWidth, y, x) : size_t{y} * uPitch + x) * uUnit;
            std::copy_n(&source[uFrom], uUnit, &expectedTwiddled[Interleave(uWidth, uHeight, x, y) * uUnit]);
            std::copy_n(&source[uFrom], uUnit, &expectedLinear[uFrom]);
        }
    }

    ASSERT_TRUE(
        QAVTwiddleTexture(eFormat, sTexels.uWidth, sTexels.uHeight, sTexels.uPitch, twiddled.data(), source.data()));
    // The comparison takes in the guard bytes and the padding, and reports only that the buffers
    // differ, not where.
    EXPECT_TRUE(twiddled == expectedTwiddled);
    ASSERT_TRUE(
        QAVUnTwiddleTexture(eFormat, sTexels.uWidth, sTexels.uHeight, sTexels.uPitch, linear.data(), twiddled.data()));
    EXPECT_TRUE(linear == expectedLinear);
}

TEST(TwiddleAddress, GivesTheKnownIndices)
{
    EXPECT_EQ(TwiddleAddressXFirst(8, 8, 3, 3), 15u);
    EXPECT_EQ(TwiddleAddressXFirst(8, 2, 5, 1), 11u);
    // x is 1101 and y is 10 in binary, which gives 1 + 8 + 16 + 32 = 57. With y first, the low
    // four bits change places in pairs, and the result is 54.
    EXPECT_EQ(TwiddleAddressXFirst(16, 4, 13, 2), 57u);
    EXPECT_EQ(TwiddleAddressXFirst(1, 4, 0, 3), 3u);
    EXPECT_EQ(TwiddleAddressYFirst(16, 4, 13, 2), 54u);
    EXPECT_EQ(TwiddleAddressYFirst(4, 8, 3, 5), 27u);
    EXPECT_EQ(TwiddleOffsetPow2(3, 5, 4, 8), 23u);
}

TEST(TwiddleAddress, AllFormsAgreeAndInvertUpToTheLargestImages)
{
    std::minstd_rand random;
    // With 16 bits on each side the index fills all 32 bits, the most that uint32_t can hold.
    for (uint32_t uXBits = 0; uXBits <= 16; ++uXBits) {
        for (uint32_t uYBits = 0; uYBits <= 16; ++uYBits) {
            const uint32_t uWidth = 1u << uXBits, uHeight = 1u << uYBits;
            const uint32_t x = random() % uWidth, y = random() % uHeight;
            const uint32_t uIndex = Interleave(uWidth, uHeight, x, y);
            EXPECT_EQ(TwiddleAddressXFirst(uWidth, uHeight, x, y), uIndex);
            // Swapping both the sides and the coordinates turns y-first order into x-first order,
            // so one reference serves for both.
            EXPECT_EQ(TwiddleAddressYFirst(uHeight, uWidth, y, x), uIndex);
            EXPECT_EQ(TwiddleOffsetPow2(x, y, uWidth, uHeight), uIndex);
            EXPECT_EQ(DeinterleaveTwiddled(uIndex, uXBits, uYBits).x, x);
            EXPECT_EQ(DeinterleaveTwiddled(uIndex, uXBits, uYBits).y, y);
        }
    }
}

TEST(Twiddle, EveryUnitSizeAndShapeFollowsTheBitInterleave)
{
    using enum PixelFormat;
    constexpr std::pair<PixelFormat, size_t> kUnits[] = {{L8, 1},          {B5G6R5, 2},       {RGB8, 3},
                                                         {RGBA8, 4},       {RGB16Float, 6},   {RGBA16, 8},
                                                         {RGB32Float, 12}, {RGBA32Float, 16}, {NV12, 1}};
    // Beside powers of two there are single rows and columns, odd sizes, pitches wider than the
    // image, and empty images, which must write nothing.
    constexpr Shape kShapes[] = {{1, 1, 1},   {2, 2, 2},    {8, 8, 8},   {64, 64, 64}, {64, 32, 64}, {32, 128, 32},
                                 {16, 4, 16}, {1, 64, 1},   {64, 1, 64}, {5, 3, 7},    {24, 24, 24}, {100, 60, 100},
                                 {9, 70, 13}, {32, 32, 45}, {70, 7, 70}, {0, 8, 0},    {8, 0, 8}};
    for (const auto& [eFormat, uUnit] : kUnits) {
        for (const Shape& sShape : kShapes)
            ExpectRoundTrip(eFormat, sShape, sShape, uUnit);
    }
    ExpectRoundTrip(L8, {2048, 1030, 2050}, {2048, 1030, 2050}, 1);
}

TEST(Twiddle, PairsAndBlocksMoveAsUnits)
{
    // Seven pixels make four pairs and a pitch of nine makes five, both rounded up. Blocks round
    // up in the same way: 30 texels are 8 blocks of 4.
    ExpectRoundTrip(PixelFormat::UYVY, {7, 5, 9}, {4, 5, 5}, 4);
    ExpectRoundTrip(PixelFormat::BC1, {30, 30, 30}, {8, 8, 8}, 8);
    ExpectRoundTrip(PixelFormat::ETCRGB, {1, 2, 1}, {1, 1, 1}, 8);
    ExpectRoundTrip(PixelFormat::ASTC12x12sRGB, {100, 60, 100}, {9, 5, 9}, 16);
    ExpectRoundTrip(PixelFormat::ZOLTC2bpp, {20, 12, 0}, {3, 3, 0}, 8, /*bYFirst=*/true);
    ExpectRoundTrip(PixelFormat::ZOLTC4bpp, {64, 16, 0}, {16, 4, 0}, 8, /*bYFirst=*/true);
}

TEST(Twiddle, RefusesFormatsWithoutAUnit)
{
    sim::CaptureMessages();
    // Null buffers are enough, because the refusal has to come before any texel is touched.
    EXPECT_FALSE(QAVTwiddleTexture(PixelFormat::RGBG8, 4, 4, 4, nullptr, nullptr));
    EXPECT_TRUE(WasLogged("QAVTwiddleTexture: Unsupported format with byte depth 0"));
    EXPECT_FALSE(QAVUnTwiddleTexture(PixelFormat::RGBA32Typeless, 4, 4, 4, nullptr, nullptr));
    EXPECT_TRUE(WasLogged("QAVTwiddleTexture: Unsupported format fmt 1"));

    // Numbers outside the table are refused without a message, unlike known formats that have no
    // unit size.
    EXPECT_FALSE(QAVTwiddleTexture(PixelFormat::None, 4, 4, 4, nullptr, nullptr));
    EXPECT_FALSE(QAVUnTwiddleTexture(PixelFormat{kLastPixelFormat + 1}, 4, 4, 4, nullptr, nullptr));
    EXPECT_TRUE(sim::TakeMessages().empty());
}

} // namespace
