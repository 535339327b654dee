/*
 * Halves packed images with box filters, choosing the arithmetic by texel size. FindMipmapFilter
 * returns an instance of HalveImage for a format; HalveImage walks the source and hands four
 * texels at a time to its Filter's Box, or two to Pair when the image is one texel wide or high.
 * The filters hold no state and average the bytes or fields of a texel within one word.
 */
#include "gles1/texture/mipmap_filters.h"

#include <algorithm>

#include "gles1/texture/texel_convert.h"

namespace {

struct TexelQuad {
    uint32_t uTopLeft, uTopRight, uBottomLeft, uBottomRight;
};

// Halves each byte of a word.
constexpr uint32_t HalveBytes(uint32_t uWord)
{
    // The mask drops the bit that the shift moves in from the byte above: 0x0301 becomes 0x0180
    // and then 0x0100, so 3 gives 1 and 1 gives 0.
    return uWord >> 1 & 0x7F7F7F7F;
}

struct ByteFilter {
    static constexpr uint32_t kBytes = 1;

    static uint32_t Pair(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }
    static uint32_t Box(const TexelQuad& q, uint32_t)
    {
        return (q.uTopLeft + q.uTopRight + q.uBottomLeft + q.uBottomRight + 2) >> 2;
    }
};

// Averages each field of a 16-bit texel where it lies, and truncates.
template <PixelFormat Format>
struct MaskedFilter {
    static constexpr uint32_t kBytes = 2;

    template <typename... Texels>
    static uint32_t Average(Texels... uTexels)
    {
        constexpr TexelLayout kLayout = GetTexelLayout(Format);
        const auto Field = [&](uint32_t uMask) {
            // The mask also cuts the remainder that the division pushes below the field. Greens 1
            // and 2 of B5G6R5 are 0x20 + 0x40; half of that is 0x30, masked to 0x20, which is 1.
            return ((uTexels & uMask) + ...) / uint32_t{sizeof...(Texels)} & uMask;
        };
        return Field(kLayout.sRed.Mask()) | Field(kLayout.sGreen.Mask()) | Field(kLayout.sBlue.Mask()) |
               Field(kLayout.sAlpha.Mask());
    }

    static uint32_t Pair(uint32_t a, uint32_t b) { return Average(a, b); }
    static uint32_t Box(const TexelQuad& q, uint32_t)
    {
        return Average(q.uTopLeft, q.uTopRight, q.uBottomLeft, q.uBottomRight);
    }
};

struct ThreeByteFilter {
    static constexpr uint32_t kBytes = 3;
    static constexpr uint32_t kOneInEachByte = 0x010101;

    // Halving before adding loses the low bits: 255 with 255 gives 254. A white box is thus 254 in
    // even rows and 255 in odd ones.
    static uint32_t Pair(uint32_t a, uint32_t b) { return HalveBytes(a) + HalveBytes(b); }

    // Truncating twice darkens the image, which every second row makes up for. A sum is at most 254, so nothing
    // carries.
    static uint32_t Box(const TexelQuad& q, uint32_t uRow)
    {
        return Pair(Pair(q.uTopLeft, q.uBottomLeft), Pair(q.uTopRight, q.uBottomRight)) + uRow % 2 * kOneInEachByte;
    }
};

struct FourByteFilter {
    static constexpr uint32_t kBytes = 4;

    // The shared bits plus half of the differing ones are the average, with no overflow: 3 and 6
    // give 2 + 2 = 4. Equal texels come out unchanged.
    static uint32_t Pair(uint32_t a, uint32_t b) { return (a & b) + HalveBytes(a ^ b); }
    static uint32_t Box(const TexelQuad& q, uint32_t)
    {
        return Pair(Pair(q.uTopLeft, q.uBottomLeft), Pair(q.uTopRight, q.uBottomRight));
    }
};

template <typename Filter>
void HalveImage(uint8_t* __restrict pDest, const uint8_t* __restrict pSource, uint32_t uSourceWidth,
                uint32_t uSourceHeight)
{
    constexpr uint32_t kBytes = Filter::kBytes;
    const auto Load = [pSource](size_t uIndex) { return LoadTexel<kBytes>(pSource + uIndex * kBytes); };

    // A single row and a single column are the same run of texels.
    if (uSourceWidth == 1 || uSourceHeight == 1) {
        // An odd last texel is dropped, and a single texel writes nothing.
        for (size_t i = 0; i < std::max(uSourceWidth, uSourceHeight) / 2; ++i)
            StoreTexel<kBytes>(pDest + i * kBytes, Filter::Pair(Load(2 * i), Load(2 * i + 1)));
        return;
    }

    const size_t uWidth = uSourceWidth / 2;
    for (uint32_t y = 0; y < uSourceHeight / 2; ++y) {
        for (size_t x = 0; x < uWidth; ++x) {
            // Row 2y starts at 2 * y * width, also for an odd width: with width 5, y = 1 gives 10.
            // The odd last column is skipped.
            const size_t uTop = 2 * (size_t{y} * uSourceWidth + x);
            const size_t uBottom = uTop + uSourceWidth;
            const TexelQuad sQuad{Load(uTop), Load(uTop + 1), Load(uBottom), Load(uBottom + 1)};
            StoreTexel<kBytes>(pDest + (y * uWidth + x) * kBytes, Filter::Box(sQuad, y));
        }
    }
}

} // namespace

MipmapFilterFunc FindMipmapFilter(PixelFormat eFormat)
{
    using enum PixelFormat;
    switch (eFormat) {
    case A8:
    case L8: return HalveImage<ByteFilter>;
    case B5G6R5: return HalveImage<MaskedFilter<B5G6R5>>;
    case B5G5R5A1: return HalveImage<MaskedFilter<B5G5R5A1>>;
    case B4G4R4A4: return HalveImage<MaskedFilter<B4G4R4A4>>;
    case LA8: return HalveImage<MaskedFilter<LA8>>;
    case RGB8:
    case BGR8: return HalveImage<ThreeByteFilter>;
    case RGBA8:
    case RGBX8:
    case BGRA8:
    case BGRX8: return HalveImage<FourByteFilter>;
    default: return nullptr;
    }
}
