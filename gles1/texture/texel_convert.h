// Conversion of one texel between the packed formats of the pixel-transfer paths. The upload kernels and the span
// converters are loops around it, each instantiated for one pair of formats.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/services/host_memory.h"
#include "platform/pixel_format.h"

// A texel is a little-endian word of up to four bytes. Luminance takes the place of red.
struct TexelLayout {
    struct Field {
        uint8_t uShift = 0;
        uint8_t uBits = 0; // 0 when the format lacks the channel

        constexpr uint32_t Max() const { return (1u << uBits) - 1; }
        constexpr uint32_t Mask() const { return Max() << uShift; }
    };

    uint32_t uBytes = 0;
    Field sRed, sGreen, sBlue, sAlpha;

    constexpr uint32_t PaddingMask() const { return ~(sRed.Mask() | sGreen.Mask() | sBlue.Mask() | sAlpha.Mask()); }
};

constexpr TexelLayout GetTexelLayout(PixelFormat eFormat)
{
    using enum PixelFormat;
    switch (eFormat) {
    case RGBA8: return {4, {0, 8}, {8, 8}, {16, 8}, {24, 8}};
    case RGBX8: return {4, {0, 8}, {8, 8}, {16, 8}, {}};
    case BGRA8: return {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}};
    case BGRX8: return {4, {16, 8}, {8, 8}, {0, 8}, {}};
    case ABGR8: return {4, {24, 8}, {16, 8}, {8, 8}, {0, 8}};
    case ARGB8: return {4, {8, 8}, {16, 8}, {24, 8}, {0, 8}};
    case RGB10A2: return {4, {0, 10}, {10, 10}, {20, 10}, {30, 2}};
    case RGB8: return {3, {0, 8}, {8, 8}, {16, 8}, {}};
    case BGR8: return {3, {16, 8}, {8, 8}, {0, 8}, {}};
    case B5G6R5: return {2, {11, 5}, {5, 6}, {0, 5}, {}};
    case B5G5R5A1: return {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}};
    case A1B5G5R5: return {2, {11, 5}, {6, 5}, {1, 5}, {0, 1}};
    case B4G4R4A4: return {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}};
    case A4B4G4R4: return {2, {12, 4}, {8, 4}, {4, 4}, {0, 4}};
    case LA8: return {2, {0, 8}, {}, {}, {8, 8}};
    case L8: return {1, {0, 8}, {}, {}, {}};
    case A8: return {1, {}, {}, {}, {0, 8}};
    default: return {};
    }
}

// Only loads and stores of a whole integer are vectorised.
template <uint32_t Bytes>
using TexelWord = std::conditional_t<Bytes == 1, uint8_t, std::conditional_t<Bytes == 2, uint16_t, uint32_t>>;

template <uint32_t Bytes>
uint32_t LoadTexel(const uint8_t* pTexel)
{
    if constexpr (Bytes == 3)
        return LoadTexel<2>(pTexel) | LoadTexel<1>(pTexel + 2) << 16;
    else
        return LoadUnaligned<TexelWord<Bytes>>(pTexel);
}

template <uint32_t Bytes>
void StoreTexel(uint8_t* pTexel, uint32_t uTexel)
{
    const auto uWord = static_cast<TexelWord<Bytes>>(uTexel);
    std::memcpy(pTexel, &uWord, Bytes);
}

// Widens by bit replication and narrows by truncation.
template <uint32_t FromBits, uint32_t ToBits>
constexpr uint32_t ResizeChannel(uint32_t uValue)
{
    if constexpr (FromBits >= ToBits)
        return uValue >> (FromBits - ToBits);
    else
        return ResizeChannel<2 * FromBits, ToBits>(uValue << FromBits | uValue);
}

// A channel that the source lacks comes out with every bit set.
template <TexelLayout::Field From, TexelLayout::Field To>
constexpr uint32_t ConvertChannel(uint32_t uTexel)
{
    if constexpr (From.uBits == 0 || To.uBits == 0)
        return To.Mask();
    else
        return ResizeChannel<From.uBits, To.uBits>(uTexel >> From.uShift & From.Max()) << To.uShift;
}

template <PixelFormat From, PixelFormat To>
struct TexelConversion {
    static constexpr TexelLayout kFrom = GetTexelLayout(From);
    static constexpr TexelLayout kTo = GetTexelLayout(To);
    static_assert(kFrom.uBytes != 0 && kTo.uBytes != 0);

    static constexpr uint32_t Convert(uint32_t uTexel)
    {
        return ConvertChannel<kFrom.sRed, kTo.sRed>(uTexel) | ConvertChannel<kFrom.sGreen, kTo.sGreen>(uTexel) |
               ConvertChannel<kFrom.sBlue, kTo.sBlue>(uTexel) | ConvertChannel<kFrom.sAlpha, kTo.sAlpha>(uTexel) |
               kTo.PaddingMask();
    }

    static void Convert(const uint8_t* pSource, uint8_t* pDest)
    {
        StoreTexel<kTo.uBytes>(pDest, Convert(LoadTexel<kFrom.uBytes>(pSource)));
    }
};
