/*
 * Checks the texel kernels, span converters and mipmap filters against results worked out bit by
 * bit or written by hand. The first two tests go through the pairs of reference formats, skip a
 * pair whose lookup gives null, and build an expected buffer beside the actual one. They compare
 * whole buffers, so a stray write fails as surely as a wrong texel. The other two feed in chosen
 * values whose results depend on how they are clamped and rounded.
 */
#include <gmock/gmock.h>

#include "gles1/texture/mipmap_filters.h"
#include "gles1/texture/pixel_spans.h"
#include "tests/gles1/texture/reference_texels.h"

namespace {

using enum PixelFormat;
using testing::ElementsAre;

// Both buffers start out filled with this, so a byte written outside the texels shows up as a
// difference.
constexpr uint8_t kUntouched = 0xCD;

template <typename Visit>
void ForEachFormatPair(Visit visit)
{
    for (const auto& [eFrom, fromBits] : ReferenceLayouts()) {
        for (const auto& [eTo, toBits] : ReferenceLayouts()) {
            SCOPED_TRACE(fromBits + " to " + toBits);
            visit(eFrom, eTo);
        }
    }
}

TEST(TexelKernels, EveryKernelFollowsTheBitRuleAndStaysInItsRectangle)
{
    // A row of 37 four-byte texels takes 148 bytes, so both strides leave padding, and because
    // they differ, a kernel that mixes them up fails.
    constexpr uint32_t kWidth = 37, kHeight = 5, kStride = 160, kPitch = 172;
    const std::vector<uint8_t> source = RandomBytes(kStride * kHeight);

    int iKernels = 0;
    ForEachFormatPair([&](PixelFormat eFrom, PixelFormat eTo) {
        const TexelConvertFunc pfnKernel = FindTexelKernel(eFrom, eTo);
        if (!pfnKernel)
            return;
        ++iKernels;

        std::vector<uint8_t> actual(kPitch * kHeight, kUntouched), expected = actual;
        for (size_t y = 0; y < kHeight; ++y) {
            for (size_t x = 0; x < kWidth; ++x) {
                const uint32_t uTexel = ConvertReference(
                    eFrom, eTo, LoadReference(eFrom, &source[y * kStride + x * ReferenceBytes(eFrom)]));
                std::memcpy(&expected[y * kPitch + x * ReferenceBytes(eTo)], &uTexel, ReferenceBytes(eTo));
            }
        }
        pfnKernel({actual.data(), kPitch, source.data(), kStride, kWidth, kHeight});
        EXPECT_EQ(actual, expected);
    });
    // A kernel that the lookup no longer finds is skipped above without a word, and this count is
    // what reveals it.
    EXPECT_EQ(iKernels, 24);
}

TEST(SpanConverters, EveryConverterFollowsTheBitRuleAtAnyPixelStep)
{
    constexpr uint32_t kWidth = 100;
    const std::vector<uint8_t> source = RandomBytes(4096);
    // Starting halfway leaves 2048 bytes on either side: step 20 reaches 99 * 20 = 1980 bytes
    // ahead, and the negative step reads towards the front.
    const uint8_t* const pMiddle = source.data() + source.size() / 2;

    int iConverters = 0;
    ForEachFormatPair([&](PixelFormat eFrom, PixelFormat eTo) {
        const PixelSpanFunc pfnConvert = FindSpanConverter(eFrom, eTo);
        if (!pfnConvert)
            return;
        ++iConverters;

        const auto iBytes = static_cast<ptrdiff_t>(ReferenceBytes(eFrom));
        for (const ptrdiff_t iStep : {iBytes, -iBytes, ptrdiff_t{20}}) {
            std::vector<uint8_t> actual(kWidth * 4 + 1, kUntouched), expected = actual;
            for (ptrdiff_t x = 0; x < kWidth; ++x) {
                const uint32_t uPixel = LoadReference(eFrom, pMiddle + x * iStep);
                uint32_t uTexel = ConvertReference(eFrom, eTo, uPixel);
                // This pair departs from the bit rule: alpha becomes 1 if one or more of its four
                // bits are set. Pixel 0x1000 has the top alpha bit clear, yet gives 0x8000.
                if (eFrom == B4G4R4A4 && eTo == B5G5R5A1 && uPixel >> 12 != 0)
                    uTexel |= 0x8000;
                std::memcpy(&expected[x * ReferenceBytes(eTo)], &uTexel, ReferenceBytes(eTo));
            }
            pfnConvert({.uWidth = kWidth, .iPixelStep = iStep, .pSource = pMiddle, .pDest = actual.data()});
            EXPECT_EQ(actual, expected) << "step " << iStep;
        }
    });
    EXPECT_EQ(iConverters, 66);
}

TEST(SpanConverters, HalfFloatsAreClampedAndTruncated)
{
    // 0.5 * 255 is 127.5, which is cut to 127; 2 is clamped to 255, and both -0.5 and NaN give 0.
    const uint16_t auPixels[] = {0x4000 /* 2 */, 0xB800 /* -0.5 */, 0x3800 /* 0.5 */, 0x7E00 /* NaN */};
    std::array<uint8_t, 4> auResult{};
    FindSpanConverter(RGBA16Float, RGBA8)({.uWidth = 1,
                                           .iPixelStep = 8,
                                           .pSource = reinterpret_cast<const uint8_t*>(auPixels),
                                           .pDest = auResult.data()});
    EXPECT_THAT(auResult, ElementsAre(255, 0, 127, 0));
}

TEST(MipmapFilters, EachTexelSizeRoundsInItsOwnWay)
{
    // L8 rounds up: (1 + 2 + 1) / 2 = 2. The 3x3 A8 case drops its last row and column. BGRA8
    // averages down the columns first: 1, 0, 0, 3 gives 0 and 1, then 0, where a single sum would
    // give 1. RGB8 halves before it adds, so 255 turns into 254, with one added in odd rows.
    const struct {
        PixelFormat eFormat;
        uint32_t uWidth, uHeight;
        std::vector<uint32_t> source, expected;
    } kCases[] = {
        {L8, 1, 4, {1, 2, 255, 254}, {2, 255}},
        {A8, 3, 3, {1, 2, 99, 2, 1, 99, 99, 99, 99}, {2}},
        {RGBA8, 2, 1, {0xFF0000FF, 0}, {0x7F00007F}},
        {BGRA8, 2, 2, {0xFF000301, 0xFF000000, 0xFF000000, 0xFF000303}, {0xFF000100}},
        {RGB8, 2, 4, std::vector<uint32_t>(8, 0xFF0300), {0xFE0200, 0xFF0301}},
        {B5G6R5, 2, 2, {0xF81F, 0xF800, 0xFFE0, 0x0001}, {23 << 11 | 15 << 5 | 8}},
        {B5G5R5A1, 2, 1, {0xFFFF, 0x7C01}, {31 << 10 | 15 << 5 | 16}},
        {B4G4R4A4, 2, 1, {0xF0F1, 0x1F02}, {0x8771}},
        {LA8, 2, 2, {0xFF01, 0xFF02, 0xFF02, 0xFE02}, {0xFE01}},
    };
    for (const auto& c : kCases) {
        const auto Pack = [uBytes = ReferenceBytes(c.eFormat)](const std::vector<uint32_t>& texels) {
            std::vector<uint8_t> bytes(texels.size() * uBytes);
            for (size_t i = 0; i < texels.size(); ++i)
                std::memcpy(&bytes[i * uBytes], &texels[i], uBytes);
            return bytes;
        };
        std::vector<uint8_t> actual(Pack(c.expected).size());
        FindMipmapFilter(c.eFormat)(actual.data(), Pack(c.source).data(), c.uWidth, c.uHeight);
        EXPECT_EQ(actual, Pack(c.expected)) << ReferenceLayouts().at(c.eFormat);
    }
}

} // namespace
