#include "sim/formats/formats.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "platform/flags.h"

namespace sim {
namespace {

using F = PixelFormat;
using HW = hw::TextureFormat;
using enum Numeric;

struct Part {
    Channel eChannel;
    uint8_t uBits;
};

template <Channel eChannel>
constexpr Part Field(uint8_t uBits)
{
    return {eChannel, uBits};
}
constexpr auto R = Field<Channel::Red>;
constexpr auto G = Field<Channel::Green>;
constexpr auto B = Field<Channel::Blue>;
constexpr auto A = Field<Channel::Alpha>;
constexpr auto L = Field<Channel::Luminance>;
constexpr auto I = Field<Channel::Intensity>;
constexpr auto D = Field<Channel::Depth>;
constexpr auto S = Field<Channel::Stencil>;
constexpr auto X = Field<Channel::Padding>;
constexpr auto E = Field<Channel::Exponent>;
constexpr auto P = Field<Channel::Position>;

// Stencil is always an unsigned integer, and the exponent of a shared-exponent format is its own kind.
constexpr StoredFormat Texel(Numeric eNumeric, std::initializer_list<Part> parts, bool bSRGB = false)
{
    StoredFormat sFormat{.bSRGB = bSRGB};
    for (const Part& sPart : parts) {
        Numeric eKind = eNumeric;
        if (sPart.eChannel == Channel::Stencil)
            eKind = UInt;
        else if (sPart.eChannel == Channel::Exponent)
            eKind = SharedExponent;
        sFormat.asField[sFormat.uFieldCount++] = {sPart.eChannel, eKind, sPart.uBits};
    }
    return sFormat;
}

constexpr bool kSRGB = true;

struct PixelRow {
    PixelFormat eFormat;
    StoredFormat sTexel;
};

// Each name lists the fields from bit 0 upward; these rows read it.
constexpr PixelRow kTexelRows[] = {
    {F::RGBA32Float, Texel(Float, {R(32), G(32), B(32), A(32)})},
    {F::RGBA32UInt, Texel(UInt, {R(32), G(32), B(32), A(32)})},
    {F::RGBA32SInt, Texel(SInt, {R(32), G(32), B(32), A(32)})},
    {F::RGB32Float, Texel(Float, {R(32), G(32), B(32)})},
    {F::RGB32UInt, Texel(UInt, {R(32), G(32), B(32)})},
    {F::RGB32SInt, Texel(SInt, {R(32), G(32), B(32)})},
    {F::RGBA16Float, Texel(Float, {R(16), G(16), B(16), A(16)})},
    {F::RGBA16, Texel(UNorm, {R(16), G(16), B(16), A(16)})},
    {F::RGBA16UInt, Texel(UInt, {R(16), G(16), B(16), A(16)})},
    {F::RGBA16SNorm, Texel(SNorm, {R(16), G(16), B(16), A(16)})},
    {F::RGBA16SInt, Texel(SInt, {R(16), G(16), B(16), A(16)})},
    {F::RGB16Float, Texel(Float, {R(16), G(16), B(16)})},
    {F::RG32Float, Texel(Float, {R(32), G(32)})},
    {F::RG32UInt, Texel(UInt, {R(32), G(32)})},
    {F::RG32SInt, Texel(SInt, {R(32), G(32)})},
    {F::D32FloatS8X24, Texel(Float, {D(32), S(8), X(24)})},
    {F::R32FloatX32, Texel(Float, {R(32), X(32)})},
    {F::X32G8X24, Texel(UInt, {X(32), G(8), X(24)})},
    {F::RGB10A2, Texel(UNorm, {R(10), G(10), B(10), A(2)})},
    {F::RGB10A2UInt, Texel(UInt, {R(10), G(10), B(10), A(2)})},
    {F::RG11B10Float, Texel(UFloat, {R(11), G(11), B(10)})},
    {F::BGR10A2, Texel(UNorm, {B(10), G(10), R(10), A(2)})},
    {F::BGR10A2UInt, Texel(UInt, {B(10), G(10), R(10), A(2)})},
    {F::BGR10X2, Texel(UNorm, {B(10), G(10), R(10), X(2)})},
    {F::RGB10A2SNorm, Texel(SNorm, {R(10), G(10), B(10), A(2)})},
    {F::RGBA8, Texel(UNorm, {R(8), G(8), B(8), A(8)})},
    {F::RGBA8sRGB, Texel(UNorm, {R(8), G(8), B(8), A(8)}, kSRGB)},
    {F::RGBA8UInt, Texel(UInt, {R(8), G(8), B(8), A(8)})},
    {F::RGBA8SNorm, Texel(SNorm, {R(8), G(8), B(8), A(8)})},
    {F::RGBA8SInt, Texel(SInt, {R(8), G(8), B(8), A(8)})},
    {F::RGBX8, Texel(UNorm, {R(8), G(8), B(8), X(8)})},
    {F::RGBX8sRGB, Texel(UNorm, {R(8), G(8), B(8), X(8)}, kSRGB)},
    {F::R5G5B5A1, Texel(UNorm, {R(5), G(5), B(5), A(1)})},
    {F::A1R5G5B5, Texel(UNorm, {A(1), R(5), G(5), B(5)})},
    {F::A1B5G5R5, Texel(UNorm, {A(1), B(5), G(5), R(5)})},
    {F::A4R4G4B4, Texel(UNorm, {A(4), R(4), G(4), B(4)})},
    {F::A4B4G4R4, Texel(UNorm, {A(4), B(4), G(4), R(4)})},
    {F::R4G4B4A4, Texel(UNorm, {R(4), G(4), B(4), A(4)})},
    {F::BGR10A2SNorm, Texel(SNorm, {B(10), G(10), R(10), A(2)})},
    {F::RG16Float, Texel(Float, {R(16), G(16)})},
    {F::RG16, Texel(UNorm, {R(16), G(16)})},
    {F::RG16UInt, Texel(UInt, {R(16), G(16)})},
    {F::RG16SNorm, Texel(SNorm, {R(16), G(16)})},
    {F::RG16SInt, Texel(SInt, {R(16), G(16)})},
    {F::D32UInt, Texel(UInt, {D(32)})},
    {F::D32Float, Texel(Float, {D(32)})},
    {F::R32Float, Texel(Float, {R(32)})},
    {F::R32UInt, Texel(UInt, {R(32)})},
    {F::R32SInt, Texel(SInt, {R(32)})},
    {F::D24S8, Texel(UNorm, {D(24), S(8)})},
    {F::S8D24, Texel(UNorm, {S(8), D(24)})},
    {F::D24X8, Texel(UNorm, {D(24), X(8)})},
    {F::R24X8, Texel(UNorm, {R(24), X(8)})},
    {F::X24G8UInt, Texel(UInt, {X(24), G(8)})},
    {F::RG8, Texel(UNorm, {R(8), G(8)})},
    {F::RG8sRGB, Texel(UNorm, {R(8), G(8)}, kSRGB)},
    {F::RG8UInt, Texel(UInt, {R(8), G(8)})},
    {F::RG8SNorm, Texel(SNorm, {R(8), G(8)})},
    {F::RG8SInt, Texel(SInt, {R(8), G(8)})},
    {F::R16Float, Texel(Float, {R(16)})},
    {F::D16, Texel(UNorm, {D(16)})},
    {F::D16Float, Texel(Float, {D(16)})},
    {F::R16, Texel(UNorm, {R(16)})},
    {F::R16UInt, Texel(UInt, {R(16)})},
    {F::R16SNorm, Texel(SNorm, {R(16)})},
    {F::R16SInt, Texel(SInt, {R(16)})},
    {F::R8, Texel(UNorm, {R(8)})},
    {F::R8sRGB, Texel(UNorm, {R(8)}, kSRGB)},
    {F::R8UInt, Texel(UInt, {R(8)})},
    {F::R8SNorm, Texel(SNorm, {R(8)})},
    {F::R8SInt, Texel(SInt, {R(8)})},
    {F::S8UInt, Texel(UInt, {S(8)})},
    {F::A8, Texel(UNorm, {A(8)})},
    {F::RGB9E5, Texel(SharedMantissa, {R(9), G(9), B(9), E(5)})},
    {F::B5G6R5, Texel(UNorm, {B(5), G(6), R(5)})},
    {F::R5G6B5, Texel(UNorm, {R(5), G(6), B(5)})},
    {F::B5G5R5A1, Texel(UNorm, {B(5), G(5), R(5), A(1)})},
    {F::B5G5R5X1, Texel(UNorm, {B(5), G(5), R(5), X(1)})},
    {F::BGRA8, Texel(UNorm, {B(8), G(8), R(8), A(8)})},
    {F::BGRX8, Texel(UNorm, {B(8), G(8), R(8), X(8)})},
    {F::BGRA8UInt, Texel(UInt, {B(8), G(8), R(8), A(8)})},
    {F::BGRA8SNorm, Texel(SNorm, {B(8), G(8), R(8), A(8)})},
    {F::BGRA8SInt, Texel(SInt, {B(8), G(8), R(8), A(8)})},
    {F::BGRA8sRGB, Texel(UNorm, {B(8), G(8), R(8), A(8)}, kSRGB)},
    {F::BGRX8sRGB, Texel(UNorm, {B(8), G(8), R(8), X(8)}, kSRGB)},
    {F::L8, Texel(UNorm, {L(8)})},
    {F::L16, Texel(UNorm, {L(16)})},
    {F::LA8, Texel(UNorm, {L(8), A(8)})},
    {F::LA4, Texel(UNorm, {L(4), A(4)})},
    {F::BGRA16, Texel(UNorm, {B(16), G(16), R(16), A(16)})},
    {F::ARGB16, Texel(UNorm, {A(16), R(16), G(16), B(16)})},
    {F::ABGR16, Texel(UNorm, {A(16), B(16), G(16), R(16)})},
    {F::BGRA16SNorm, Texel(SNorm, {B(16), G(16), R(16), A(16)})},
    {F::A16, Texel(UNorm, {A(16)})},
    {F::B4G4R4A4, Texel(UNorm, {B(4), G(4), R(4), A(4)})},
    {F::B4G4R4X4, Texel(UNorm, {B(4), G(4), R(4), X(4)})},
    {F::I8, Texel(UNorm, {I(8)})},
    {F::I16Float, Texel(Float, {I(16)})},
    {F::I32Float, Texel(Float, {I(32)})},
    {F::L16Float, Texel(Float, {L(16)})},
    {F::L32Float, Texel(Float, {L(32)})},
    {F::L32FloatS8X24, Texel(Float, {L(32), S(8), X(24)})},
    {F::A16Float, Texel(Float, {A(16)})},
    {F::A32Float, Texel(Float, {A(32)})},
    {F::LA32Float, Texel(Float, {L(32), A(32)})},
    {F::LA16Float, Texel(Float, {L(16), A(16)})},
    {F::RGB8, Texel(UNorm, {R(8), G(8), B(8)})},
    {F::RGB8sRGB, Texel(UNorm, {R(8), G(8), B(8)}, kSRGB)},
    {F::RGB8SInt, Texel(SInt, {R(8), G(8), B(8)})},
    {F::RGB8UInt, Texel(UInt, {R(8), G(8), B(8)})},
    {F::RGB8SNorm, Texel(SNorm, {R(8), G(8), B(8)})},
    {F::RGB16SInt, Texel(SInt, {R(16), G(16), B(16)})},
    {F::RGB16SNorm, Texel(SNorm, {R(16), G(16), B(16)})},
    {F::RGB16UInt, Texel(UInt, {R(16), G(16), B(16)})},
    {F::RGB16, Texel(UNorm, {R(16), G(16), B(16)})},
    {F::BGR8UInt, Texel(UInt, {B(8), G(8), R(8)})},
    {F::BGR8SInt, Texel(SInt, {B(8), G(8), R(8)})},
    {F::RGBX8UInt, Texel(UInt, {R(8), G(8), B(8), X(8)})},
    {F::RGBX8SNorm, Texel(SNorm, {R(8), G(8), B(8), X(8)})},
    {F::D32FloatS8, Texel(Float, {D(32), S(8), X(24)})},
    {F::D32FloatClamped, Texel(Float, {D(32)})},
    {F::RGB10X2, Texel(UNorm, {R(10), G(10), B(10), X(2)})},
    {F::ABGR8, Texel(UNorm, {A(8), B(8), G(8), R(8)})},
    {F::ABGR8sRGB, Texel(UNorm, {A(8), B(8), G(8), R(8)}, kSRGB)},
    {F::ARGB8, Texel(UNorm, {A(8), R(8), G(8), B(8)})},
    {F::ARGB8sRGB, Texel(UNorm, {A(8), R(8), G(8), B(8)}, kSRGB)},
    {F::A2RGB10, Texel(UNorm, {A(2), R(10), G(10), B(10)})},
    {F::A2BGR10, Texel(UNorm, {A(2), B(10), G(10), R(10)})},
    {F::XRGB8, Texel(UNorm, {X(8), R(8), G(8), B(8)})},
    {F::XBGR8, Texel(UNorm, {X(8), B(8), G(8), R(8)})},
    {F::BGR8, Texel(UNorm, {B(8), G(8), R(8)})},
    {F::BGR8sRGB, Texel(UNorm, {B(8), G(8), R(8)}, kSRGB)},
    {F::RG32UIntWide, Texel(UInt, {R(32), G(32)})},
    {F::RG32SIntWide, Texel(SInt, {R(32), G(32)})},
};

struct BlockRow {
    PixelFormat eFirst; // of a run of consecutive formats
    PixelFormat eLast;
    uint8_t uWidth;
    uint8_t uHeight;
    uint8_t uBytes;
};

constexpr BlockRow kBlockRows[] = {
    {F::BC1, F::BC1OpaquesRGB, 4, 4, 8},
    {F::BC2, F::BC2sRGB, 4, 4, 16},
    {F::BC3, F::BC3sRGB, 4, 4, 16},
    {F::BC4, F::BC4SNorm, 4, 4, 8},
    {F::BC5, F::BC5SNorm, 4, 4, 16},
    {F::BC6UFloat, F::BC6Float, 4, 4, 16},
    {F::BC7, F::BC7sRGB, 4, 4, 16},
    {F::ZOLTC2bpp, F::ZOLTC2bpp, 8, 4, 8},
    {F::ZOLTC4bpp, F::ZOLTC4bpp, 4, 4, 8},
    {F::ZOLTCv2_2bpp, F::ZOLTCv2_2bpp, 8, 4, 8},
    {F::ZOLTCv2_4bpp, F::ZOLTCv2_4bpp, 4, 4, 8},
    {F::ZOLTC2bppsRGB, F::ZOLTC2bppsRGB, 8, 4, 8},
    {F::ZOLTC4bppsRGB, F::ZOLTC4bppsRGB, 4, 4, 8},
    {F::ZOLTCv2_2bppsRGB, F::ZOLTCv2_2bppsRGB, 8, 4, 8},
    {F::ZOLTCv2_4bppsRGB, F::ZOLTCv2_4bppsRGB, 4, 4, 8},
    {F::ETCRGB, F::ETCRGBsRGB, 4, 4, 8},
    {F::ETCRGBA, F::ETCRGBAsRGB, 4, 4, 16},
    {F::ETCRGBA1, F::EACR11Signed, 4, 4, 8},
    {F::EACRG11, F::EACRG11Signed, 4, 4, 16},
    {F::ASTC4x4, F::ASTC4x4sRGB, 4, 4, 16},
    {F::ASTC5x4, F::ASTC5x4sRGB, 5, 4, 16},
    {F::ASTC5x5, F::ASTC5x5sRGB, 5, 5, 16},
    {F::ASTC6x5, F::ASTC6x5sRGB, 6, 5, 16},
    {F::ASTC6x6, F::ASTC6x6sRGB, 6, 6, 16},
    {F::ASTC8x5, F::ASTC8x5sRGB, 8, 5, 16},
    {F::ASTC8x6, F::ASTC8x6sRGB, 8, 6, 16},
    {F::ASTC8x8, F::ASTC8x8sRGB, 8, 8, 16},
    {F::ASTC10x5, F::ASTC10x5sRGB, 10, 5, 16},
    {F::ASTC10x6, F::ASTC10x6sRGB, 10, 6, 16},
    {F::ASTC10x8, F::ASTC10x8sRGB, 10, 8, 16},
    {F::ASTC10x10, F::ASTC10x10sRGB, 10, 10, 16},
    {F::ASTC12x10, F::ASTC12x10sRGB, 12, 10, 16},
    {F::ASTC12x12, F::ASTC12x12sRGB, 12, 12, 16},
};

// Video formats whose planes are a full-size luma plane and quarter-size chroma, interleaved or apart.
struct PlanarRow {
    PixelFormat eFormat;
    uint8_t uPlanes;
};

constexpr PlanarRow kPlanarRows[] = {{F::NV21, 2}, {F::NV12, 2}, {F::I420, 3}, {F::YV12, 3}};

struct Known {
    bool bKnown = false;
    PixelFormatInfo sInfo;
};

constexpr auto kPixelFormats = [] {
    std::array<Known, kLastPixelFormat + 1> asTable{};
    for (const PixelRow& sRow : kTexelRows)
        asTable[ToUnderlying(sRow.eFormat)] = {true, {sRow.sTexel}};
    for (const BlockRow& sRow : kBlockRows) {
        for (uint32_t u = ToUnderlying(sRow.eFirst); u <= ToUnderlying(sRow.eLast); ++u)
            asTable[u] = {true, {{}, sRow.uWidth, sRow.uHeight, sRow.uBytes}};
    }
    for (const PlanarRow& sRow : kPlanarRows)
        asTable[ToUnderlying(sRow.eFormat)] = {true, {.uPlaneCount = sRow.uPlanes}};
    return asTable;
}();

struct TextureRow {
    hw::TextureFormat eFormat;
    StoredFormat sTexel;
};

// The texture unit's codes, read from their names like the pixel formats; only positions, no colours.
constexpr TextureRow kTextureRows[] = {
    {HW::U8, Texel(Unsigned, {P(8)})},
    {HW::S8, Texel(Signed, {P(8)})},
    {HW::U4x4, Texel(Unsigned, {P(4), P(4), P(4), P(4)})},
    {HW::U2U3U3U8, Texel(Unsigned, {P(2), P(3), P(3), P(8)})},
    {HW::U5x3U1, Texel(Unsigned, {P(5), P(5), P(5), P(1)})},
    {HW::U5U6U5, Texel(Unsigned, {P(5), P(6), P(5)})},
    {HW::U8x2, Texel(Unsigned, {P(8), P(8)})},
    {HW::S8x2, Texel(Signed, {P(8), P(8)})},
    {HW::U16, Texel(Unsigned, {P(16)})},
    {HW::S16, Texel(Signed, {P(16)})},
    {HW::Half16, Texel(Float, {P(16)})},
    {HW::U8x4, Texel(Unsigned, {P(8), P(8), P(8), P(8)})},
    {HW::S8x4, Texel(Signed, {P(8), P(8), P(8), P(8)})},
    {HW::U10x3U2, Texel(Unsigned, {P(10), P(10), P(10), P(2)})},
    {HW::U16x2, Texel(Unsigned, {P(16), P(16)})},
    {HW::S16x2, Texel(Signed, {P(16), P(16)})},
    {HW::Half16x2, Texel(Float, {P(16), P(16)})},
    {HW::Float32, Texel(Float, {P(32)})},
    {HW::U24X8, Texel(Unsigned, {P(24), X(8)})},
    {HW::U24U8, Texel(Unsigned, {P(24), P(8)})},
    {HW::X24U8, Texel(Unsigned, {X(24), P(8)})},
    {HW::UInt32, Texel(UInt, {P(32)})},
    {HW::SInt32, Texel(SInt, {P(32)})},
    {HW::SharedExponent9x3, Texel(SharedMantissa, {P(9), P(9), P(9), E(5)})},
    {HW::Float10Float11x2, Texel(UFloat, {P(10), P(11), P(11)})},
    {HW::Half16x4, Texel(Float, {P(16), P(16), P(16), P(16)})},
    {HW::U16x4, Texel(Unsigned, {P(16), P(16), P(16), P(16)})},
    {HW::S16x4, Texel(Signed, {P(16), P(16), P(16), P(16)})},
    {HW::Half16x3, Texel(Float, {P(16), P(16), P(16)})},
    {HW::U16x3, Texel(Unsigned, {P(16), P(16), P(16)})},
    {HW::S16x3, Texel(Signed, {P(16), P(16), P(16)})},
    {HW::Float32x2, Texel(Float, {P(32), P(32)})},
    {HW::UInt32x2, Texel(UInt, {P(32), P(32)})},
    {HW::SInt32x2, Texel(SInt, {P(32), P(32)})},
    {HW::Float32X32, Texel(Float, {P(32), X(32)})},
    {HW::U8x3, Texel(Unsigned, {P(8), P(8), P(8)})},
    {HW::S8x3, Texel(Signed, {P(8), P(8), P(8)})},
    {HW::Float32x4, Texel(Float, {P(32), P(32), P(32), P(32)})},
    {HW::UInt32x4, Texel(UInt, {P(32), P(32), P(32), P(32)})},
    {HW::SInt32x4, Texel(SInt, {P(32), P(32), P(32), P(32)})},
    {HW::Float32x3, Texel(Float, {P(32), P(32), P(32)})},
    {HW::UInt32x3, Texel(UInt, {P(32), P(32), P(32)})},
    {HW::SInt32x3, Texel(SInt, {P(32), P(32), P(32)})},
    {HW::U8Alternate, Texel(Unsigned, {P(8)})},
    {HW::U8x2Alternate, Texel(Unsigned, {P(8), P(8)})},
    {HW::U1U5x3, Texel(Unsigned, {P(1), P(5), P(5), P(5)})},
    {HW::U2U10x3, Texel(Unsigned, {P(2), P(10), P(10), P(10)})},
    {HW::U8U24, Texel(Unsigned, {P(8), P(24)})},
    {HW::Float11x2Float10, Texel(UFloat, {P(11), P(11), P(10)})},
};

constexpr size_t kTextureCodes = 256;

constexpr auto kTextureFormats = [] {
    std::array<const StoredFormat*, kTextureCodes> apTable{};
    for (const TextureRow& sRow : kTextureRows)
        apTable[ToUnderlying(sRow.eFormat)] = &sRow.sTexel;
    return apTable;
}();

struct PlanarTextureRow {
    hw::TextureFormat eFormat;
    PlanarTextureFormat sFormat;
};

// Named from the lowest address upward: YVU420Planes2 pairs V with U in its second plane.
constexpr PlanarTextureRow kPlanarTextureRows[] = {
    {HW::YUV420Planes2, {2, false}},
    {HW::YVU420Planes2, {2, true}},
    {HW::YUV420Planes3, {3, false}},
    {HW::YVU420Planes3, {3, true}},
};

struct PackRow {
    hw::PBEPack ePack;
    StoredFormat sTexel;
};

// The pixel back end's pack codes; the fields take the colours that the state word's selectors name.
constexpr PackRow kPackRows[] = {
    {hw::PBEPack::U8U8U8U8, Texel(Unsigned, {P(8), P(8), P(8), P(8)})},
    {hw::PBEPack::U5U5U5U1, Texel(Unsigned, {P(5), P(5), P(5), P(1)})},
    {hw::PBEPack::U1U5U5U5, Texel(Unsigned, {P(1), P(5), P(5), P(5)})},
    {hw::PBEPack::U4U4U4U4, Texel(Unsigned, {P(4), P(4), P(4), P(4)})},
    {hw::PBEPack::F16F16F16F16, Texel(Float, {P(16), P(16), P(16), P(16)})},
    {hw::PBEPack::U10U10U10U2, Texel(Unsigned, {P(10), P(10), P(10), P(2)})},
    {hw::PBEPack::U8U8U8, Texel(Unsigned, {P(8), P(8), P(8)})},
    {hw::PBEPack::U5U6U5, Texel(Unsigned, {P(5), P(6), P(5)})},
    {hw::PBEPack::U8U8, Texel(Unsigned, {P(8), P(8)})},
    {hw::PBEPack::U8, Texel(Unsigned, {P(8)})},
};

} // namespace

uint32_t StoredFormat::Bits() const
{
    uint32_t uBits = 0;
    for (uint32_t i = 0; i < uFieldCount; ++i)
        uBits += asField[i].uBits;
    return uBits;
}

uint32_t StoredFormat::ChannelBits(Channel eChannel) const
{
    uint32_t uBits = 0;
    for (uint32_t i = 0; i < uFieldCount; ++i)
        uBits += asField[i].eChannel == eChannel ? asField[i].uBits : 0;
    return uBits;
}

const PixelFormatInfo* FindPixelFormat(PixelFormat eFormat)
{
    const uint32_t uNumber = ToUnderlying(eFormat);
    return uNumber < kPixelFormats.size() && kPixelFormats[uNumber].bKnown ? &kPixelFormats[uNumber].sInfo : nullptr;
}

uint32_t BytesPerPixel(PixelFormat eFormat)
{
    const PixelFormatInfo* psInfo = FindPixelFormat(eFormat);
    return psInfo && psInfo->uBlockBytes == 0 && psInfo->sTexel.Bits() % 8 == 0 ? psInfo->sTexel.Bytes() : 0;
}

const StoredFormat* FindTextureFormat(hw::TextureFormat eFormat)
{
    return kTextureFormats[ToUnderlying(eFormat)];
}

const PlanarTextureFormat* FindPlanarTextureFormat(hw::TextureFormat eFormat)
{
    const auto* psRow = std::ranges::find(kPlanarTextureRows, eFormat, &PlanarTextureRow::eFormat);
    return psRow == std::end(kPlanarTextureRows) ? nullptr : &psRow->sFormat;
}

const StoredFormat* FindPBEPack(hw::PBEPack ePack)
{
    for (const PackRow& sRow : kPackRows) {
        if (sRow.ePack == ePack)
            return &sRow.sTexel;
    }
    return nullptr;
}

} // namespace sim
