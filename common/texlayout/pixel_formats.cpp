#include "common/texlayout/pixel_formats.h"

#include "common/texlayout/format_descriptors.h"

using namespace format_rows;

namespace {

constexpr auto PixelFormatDescriptorTable = MakeTable(DescriptorOf);

constexpr Flags<Flag> FlagsOf(const Row& sRow)
{
    Flags<Flag> uFlags = sRow.uFlags;
    uFlags.Assign(Flag::Integer, sRow.eNumber == UInt || sRow.eNumber == SInt);
    uFlags.Assign(Flag::Float, sRow.eNumber == Float || sRow.eNumber == UFloat || sRow.eNumber == SharedExponent);
    uFlags.Assign(Flag::UNorm, sRow.eNumber == UNorm);
    uFlags.Assign(Flag::SNorm, sRow.eNumber == SNorm);
    uFlags.Assign(Flag::Compressed, sRow.sStorage.uBlockBytes != 0);
    uFlags.Assign(Flag::ASTC, sRow.sStorage.uBlockBytes != 0 && sRow.sStorage.uBitsPerPixel == 0);
    return uFlags;
}

constexpr uint8_t BitsOf(const Row& sRow, char cName)
{
    const size_t uAt = sRow.sChannels.find(cName);
    if (uAt == std::string_view::npos)
        return 0;
    std::string_view sText = sRow.sChannels.substr(uAt);
    return TakeChannel(sText).uBits;
}

constexpr PixelFormatFlagsEntry FlagsEntryOf(const Row& sRow)
{
    const PixelFormatDescriptor& sDescriptor = PixelFormatDescriptorTable[ToUnderlying(sRow.eFormat)];
    return {.uFlags = FlagsOf(sRow),
            .uBitsPerPixel = sDescriptor.uBitsPerPixel,
            .uBytesPerPixel = sDescriptor.uBytesPerPixel,
            .uRedBits = BitsOf(sRow, 'R'),
            .uGreenBits = BitsOf(sRow, 'G'),
            .uBlueBits = BitsOf(sRow, 'B'),
            .uAlphaBits = BitsOf(sRow, 'A'),
            .uExponentBits = BitsOf(sRow, 'E'),
            .uStencilBits = BitsOf(sRow, 'S'),
            .uDepthBits = BitsOf(sRow, 'D'),
            .uLuminanceBits = BitsOf(sRow, 'L'),
            .uIntensityBits = BitsOf(sRow, 'I'),
            .uYUVBits = BitsOf(sRow, 'Y')};
}

// The texture unit reads both members of a pair alike, apart from the gamma.
constexpr bool IsLinearTwin(const Row& sLinear, const Row& sSRGB)
{
    return sSRGB.eHWFormat && sLinear.eHWFormat == sSRGB.eHWFormat && sLinear.uFlags.None(Flag::SRGB) &&
           sLinear.eNumber == sSRGB.eNumber && sLinear.sChannels == sSRGB.sChannels;
}

constexpr auto MakeFlagsTable()
{
    auto asTable = MakeTable(FlagsEntryOf);
    for (const Row& sSRGB : kRows) {
        if (sSRGB.uFlags.None(Flag::SRGB))
            continue;
        for (const Row& sLinear : kRows) {
            if (IsLinearTwin(sLinear, sSRGB)) {
                asTable[ToUnderlying(sLinear.eFormat)].eSRGBTwin = sSRGB.eFormat;
                asTable[ToUnderlying(sSRGB.eFormat)].eLinearTwin = sLinear.eFormat;
            }
        }
    }
    return asTable;
}

constexpr PixelFormatBlockInfo BlockInfoOf(const Row& sRow)
{
    const Storage& sStorage = sRow.sStorage;
    return {sStorage.uBitsPerPixel.value_or(0), sStorage.uBlockBytes, sStorage.uBlockWidth, sStorage.uBlockHeight};
}

constexpr auto kBlockInfoTable = MakeTable(BlockInfoOf);

constexpr bool IsPixelFormat(PixelFormat eFormat)
{
    return eFormat != PixelFormat::None && ToUnderlying(eFormat) <= kLastPixelFormat;
}

PixelFormatDataClass DataClassOf(Flags<ChannelBit> uChannels)
{
    using enum ChannelBit;
    using Class = PixelFormatDataClass;
    static constexpr struct {
        Flags<ChannelBit> uChannels;
        Class eClass;
    } kClasses[] = {
        {Red, Class::Red},
        {Green, Class::Green},
        {Red | Green, Class::RG},
        {Red | Green | Blue, Class::RGB},
        {Red | Green | Blue | Alpha, Class::RGBA},
        {Intensity, Class::Intensity},
        {Alpha, Class::Alpha},
        {Luminance, Class::Luminance},
        {Luminance | Alpha, Class::LuminanceAlpha},
        {Depth, Class::Depth},
        {Depth | Stencil, Class::DepthStencil},
        {Luminance | Stencil, Class::DepthStencil},
        {Stencil, Class::Stencil},
        {Y | U | V | Alpha, Class::YUV},
    };
    for (const auto& sClass : kClasses) {
        if (sClass.uChannels == uChannels)
            return sClass.eClass;
    }
    return uChannels.Any() && uChannels.Without(Y | U | V).None() ? Class::YUV : Class::Unknown;
}

} // namespace

constexpr std::array<PixelFormatFlagsEntry, kLastPixelFormat + 1> PixelFormatFlagsTable = MakeFlagsTable();

bool QAVPixFmtsGetDescriptor(PixelFormat eFormat, PixelFormatDescriptor& sDescriptor)
{
    if (!IsPixelFormat(eFormat))
        return false;
    sDescriptor = PixelFormatDescriptorTable[ToUnderlying(eFormat)];
    return true;
}

PixelFormatDataClass QAVPixFmtsGetDataType(PixelFormat eFormat)
{
    if (!IsPixelFormat(eFormat))
        return PixelFormatDataClass::Unknown;
    Flags<ChannelBit> uChannels;
    for (const Flags<ChannelBit> uWord : PixelFormatDescriptorTable[ToUnderlying(eFormat)].auChannelWord)
        uChannels |= uWord;
    return DataClassOf(uChannels.Without(ChannelBit::Signed | ChannelBit::Colour));
}

bool QAVPixFmtsGetBlockSizeInfo(PixelFormat eFormat, PixelFormatBlockInfo& sInfo)
{
    if (GetPixelFormatFlags(eFormat).uFlags.None(Flag::Compressed))
        return false;
    sInfo = kBlockInfoTable[ToUnderlying(eFormat)];
    return true;
}

PixelFormat GetTextureAliasFormat(PixelFormat eFormat)
{
    switch (eFormat) {
    case F::RGB32Float: return F::RGBA32Float;
    case F::RGB32UInt: return F::RGBA32UInt;
    case F::RGB32SInt: return F::RGBA32SInt;
    case F::RGB16Float: return F::RGBA16Float;
    case F::RGB8: return F::RGBA8;
    case F::RGB8sRGB: return F::RGBA8sRGB;
    case F::RGB8SInt: return F::RGBA8SInt;
    case F::RGB8UInt: return F::RGBA8UInt;
    case F::RGB8SNorm: return F::RGBA8SNorm;
    case F::RGB16SInt: return F::RGBA16SInt;
    case F::RGB16SNorm: return F::RGBA16SNorm;
    case F::RGB16UInt: return F::RGBA16UInt;
    case F::RGB16: return F::RGBA16;
    case F::BGR8UInt:
    case F::BGR8SInt: return F::BGRA8;
    default: return eFormat;
    }
}
