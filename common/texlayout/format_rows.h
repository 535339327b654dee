// One row for each pixel format, from which the descriptor, flags and hardware-format tables are all worked out at
// compile time. Private to this folder.
#pragma once

#include <optional>
#include <string_view>

#include "common/texlayout/pixel_formats.h"
#include "platform/hw/texture_format.h"

namespace format_rows {

using F = PixelFormat;
using HW = hw::TextureFormat;
using Flag = PixelFormatFlag;
using Chroma = ChromaSubsampling;

// What the channels hold. Stencil is always an integer.
enum Number {
    // The channels get ChannelKind::None and no sign bit, but their letters and widths still reach
    // the descriptor. Most of these rows are kUnsized as well; R24G8Typeless, R32G8X24Typeless and
    // X32G8X24 are not, and have the sum of their channels, 32, 64 and 64 bits.
    Typeless,
    // Also the number of the sRGB formats, apart from RGBAExtendedRangesRGB. The transfer curve is
    // a flag and not a number: the rows of RGBA8 and RGBA8sRGB differ, besides the format itself,
    // only in Flag::SRGB.
    UNorm,
    // Has the same channel kind as UNorm. What sets it apart in the descriptor is
    // ChannelBit::Signed, which AddChannel puts on every channel that has an identity, alpha
    // included.
    SNorm,
    // This and SInt both become ChannelKind::Integer, so a reader of the descriptor must look at
    // ChannelBit::Signed to tell them apart.
    UInt,
    SInt,
    // Counts as signed. In D32FloatS8X24 that holds for the depth alone, since the stencil is kept
    // out of the sign test as well as out of the choice of kind.
    Float,
    // The same kind as Float without the sign bit, as in RG11B10Float. BC6UFloat and BC6Float show
    // the pair: equal letters and blocks, but a different number and hardware format.
    UFloat,
    // Gives one row two kinds. In RGB9E5 the three colour channels are mantissas and E5 is the
    // exponent they share, 9 + 9 + 9 + 5 = 32 bits. The exponent is counted as the fourth channel
    // although it has no identity.
    SharedExponent,
    // Has a kind of its own, which the alpha gets too, and no sign bit. RGBAExtendedRange has the
    // same letters and widths as RGB10A2, so the kind is what tells their channels apart.
    ExtendedRange,
    // Normalised too, but without a flag that says so.
    DepthNorm,
    // KindOf reaches Normalised for it through the default case, so the descriptors of EACR11 and
    // BC4 come out alike. Only the row's number and hardware format tell the two apart.
    BlockNorm,
    // AddChannel names it beside SNorm, which is how EACR11Signed gets its sign bit. Any further
    // signed number has to join that test, or its channels would be described as unsigned.
    BlockSignedNorm,
};

// What the channel letters cannot tell about a format's memory. The defaults suit a plain format:
// one plane, no shared chroma, no blocks, and a size counted from the channels. The helpers below
// fill the members by position, so a change of their order has to be made there too.
struct Storage {
    // Empty and 0 are different answers. RGBA8 leaves it empty, so DescriptorOf adds up the
    // containers and gets 4 * 8 = 32; a row that gives 0 has 0 in its descriptor, whatever its
    // letters say.
    std::optional<uint8_t> uBitsPerPixel; // the sum of the channels unless given
    // Copied to the descriptor as it stands. The letters do not show it: NV12 and I420 both read
    // Y8 U2 V2, yet one has two planes and the other three.
    uint8_t uPlanes = 1;
    // Explains the narrow chroma widths in the letters, which are bits for each pixel and not for
    // each sample. An 8-bit sample shared by two pixels side by side counts as 8 / 2 = 4, as in
    // NV16; shared by two by two pixels it counts as 8 / 4 = 2, as in NV12.
    Chroma eChroma = Chroma::None;
    // Width and height are in pixels, and both stay 0 for a format without blocks. DescriptorOf
    // does not read them; it recognises a block format by uBlockBytes.
    uint8_t uBlockWidth = 0;
    uint8_t uBlockHeight = 0;
    // Any value but 0 sets DescriptorFlag::Compressed and takes the place of the bits divided by 8
    // as the descriptor's uBytesPerPixel. BC1 therefore has 4 bits per pixel but 8 bytes, the size
    // of a whole block.
    uint8_t uBlockBytes = 0;
};

// For blocks in which a pixel takes a whole number of bits. Neither side may be 0, because their
// product is the divisor.
constexpr Storage Blocks(uint8_t uWidth, uint8_t uHeight, uint8_t uBytes)
{
    // A block of 4 by 4 pixels in 8 bytes gives 64 / 16 = 4 bits, the same block in 16 bytes gives
    // 8, and 8 by 4 pixels in 8 bytes give 64 / 32 = 2. A remainder would be dropped without
    // notice, but the sizes used in the rows leave none.
    return {uBytes * 8 / (uWidth * uHeight), 1, Chroma::None, uWidth, uHeight, uBytes};
}

// Every ASTC block takes 16 bytes whatever its footprint, so only the sides are asked for.
constexpr Storage ASTCBlocks(uint8_t uWidth, uint8_t uHeight)
{
    // The bits per pixel are given as 0 because they are seldom whole: 128 / 20 = 6.4 for 5 by 4
    // pixels, and less than one for 12 by 12. Code that needs a size has to work from the block's
    // sides and bytes, not from the bits per pixel.
    return {0, 1, Chroma::None, uWidth, uHeight, 16};
}

// The size is given by hand because the letters often do not add up to it. YUYV lists the 32 bits
// of a pair of pixels, so its row says 16. YUV420Split10 lists 10 + 2 + 2 = 14, since a chroma
// share of 2.5 bits cannot be written, and its row says 15.
constexpr Storage Video(uint8_t uBitsPerPixel, uint8_t uPlanes, Chroma eChroma)
{
    // The block members keep their 0, so no video format is marked as compressed in its
    // descriptor, not even one whose planes the rows describe as compressed apart.
    return {uBitsPerPixel, uPlanes, eChroma};
}

// For formats whose descriptor is to have no size: both the bits and the bytes per pixel come out
// as 0. The channels are still read from the letters. The typeless BC rows use it in place of
// Blocks, so they are not marked as compressed either.
inline constexpr Storage kUnsized{0};
// Flags only: the number of planes is given apart, through Video. Packed formats such as YUYV take
// Flag::YUV without Flag::Planar, and Flag::PixelPairs in its place.
inline constexpr Flags<Flag> kPlanar = Flag::YUV | Flag::Planar;
// Every row that uses it has two planes. YUV420Tight10 has two planes as well but takes plain
// kPlanar, so a plane count of 2 does not imply Flag::SecondPlaneAddress.
inline constexpr Flags<Flag> kSplit = kPlanar | Flag::SecondPlaneAddress;

// Filled by position, so a row that needs a later column must write {} for each one it skips:
// RGBA32Typeless skips the hardware format and the flags to reach its storage. Columns left off at
// the end keep their defaults. A new member therefore belongs at the end, with a default, or every
// row has to change.
struct Row {
    // Also the index of the row's entry in the tables made by MakeTable, so each format may have
    // only one row.
    F eFormat;
    // From the lowest bit upward: a letter, its bits, and after a colon the bits of a wider container. Beside the usual
    // letters, E is a shared exponent, _ an empty channel and X padding that is no channel.
    std::string_view sChannels;
    // One number for all the channels of the row; KindOf makes the exceptions, for the stencil and
    // for a shared exponent.
    Number eNumber;
    // Empty where the row names no hardware format, as for RGB10A2SNorm. It does not identify the
    // pixel format: RGBA8, BGRA8, ABGR8 and RGBA8UInt all name U8x4, so the order of the channels
    // and their number have to be taken from the other columns.
    std::optional<HW> eHWFormat{};
    // Depth and compression are not written here, since DescriptorOf finds them from a D channel
    // and from the block bytes. Packed and SRGB have to be, because neither letters nor number
    // show them: R5G6B5 needs the first and BC1sRGB the second. Flag::BlocksYFirst is set for
    // ZOLTC2bpp, ZOLTC4bpp and their sRGB forms, but not for the ZOLTCv2 rows.
    Flags<Flag> uFlags{}; // those that the other columns do not imply
    // Left at its defaults by formats whose letters tell the whole size, such as RGB8 with 8 + 8 +
    // 8 = 24 bits in 3 bytes.
    Storage sStorage{};
};

// The array's length is tied to kLastPixelFormat, so a new format needs that constant raised along
// with its row. One row too many does not compile. One too few does: the array is then filled up
// with a row of format 0 and no channels, and the new format's table entry stays empty. The groups
// are for the reader only. Letters run from the lowest bit upward, so B5G6R5 has its blue in bits
// 0 to 4 and R5G6B5 its red.
inline constexpr std::array<Row, kLastPixelFormat> kRows = {{
    // Four, three and two wide channels.
    {F::RGBA32Typeless, "R32 G32 B32 A32", Typeless, {}, {}, kUnsized},
    {F::RGBA32Float, "R32 G32 B32 A32", Float, HW::Float32x4},
    {F::RGBA32UInt, "R32 G32 B32 A32", UInt, HW::UInt32x4},
    {F::RGBA32SInt, "R32 G32 B32 A32", SInt, HW::SInt32x4},
    {F::RGB32Typeless, "R32 G32 B32", Typeless, {}, {}, kUnsized},
    {F::RGB32Float, "R32 G32 B32", Float, HW::Float32x3},
    {F::RGB32UInt, "R32 G32 B32", UInt, HW::UInt32x3},
    {F::RGB32SInt, "R32 G32 B32", SInt, HW::SInt32x3},
    {F::RGBA16Typeless, "R16 G16 B16 A16", Typeless, {}, {}, kUnsized},
    {F::RGBA16Float, "R16 G16 B16 A16", Float, HW::Half16x4},
    {F::RGBA16, "R16 G16 B16 A16", UNorm, HW::U16x4},
    {F::RGBA16UInt, "R16 G16 B16 A16", UInt, HW::U16x4},
    {F::RGBA16SNorm, "R16 G16 B16 A16", SNorm, HW::S16x4},
    {F::RGBA16SInt, "R16 G16 B16 A16", SInt, HW::S16x4},
    {F::RGB16Float, "R16 G16 B16", Float, HW::Half16x3},
    {F::RG32Typeless, "R32 G32", Typeless, {}, {}, kUnsized},
    {F::RG32Float, "R32 G32", Float, HW::Float32x2},
    {F::RG32UInt, "R32 G32", UInt, HW::UInt32x2},
    {F::RG32SInt, "R32 G32", SInt, HW::SInt32x2},
    {F::R32G8X24Typeless, "R32 G8 _24", Typeless},
    {F::D32FloatS8X24, "D32 S8 X24", Float, HW::Float32U8X24},
    {F::R32FloatX32, "R32 X32", Float, HW::Float32X32},
    {F::X32G8X24, "_32 G8 X24", Typeless, HW::X32U8X24},
    {F::RGBA10In16, "R10:16 G10:16 B10:16 A10:16", UNorm},

    // 32 bits, and the packed 16-bit formats with alpha.
    {F::RGB10A2, "R10 G10 B10 A2", UNorm, HW::U10x3U2, Flag::Displayable},
    {F::RGB10A2UInt, "R10 G10 B10 A2", UInt, HW::U10x3U2, Flag::Displayable},
    {F::RG11B10Float, "R11 G11 B10", UFloat, HW::Float11x2Float10},
    {F::BGR10A2, "B10 G10 R10 A2", UNorm, HW::U10x3U2, Flag::Displayable},
    {F::BGR10A2UInt, "B10 G10 R10 A2", UInt, HW::U10x3U2, Flag::Displayable},
    {F::BGR10X2, "B10 G10 R10 X2", UNorm, HW::U10x3U2, Flag::Displayable},
    {F::RGB10A2SNorm, "R10 G10 B10 A2", SNorm},
    {F::RGBA8, "R8 G8 B8 A8", UNorm, HW::U8x4, Flag::Displayable},
    {F::RGBA8sRGB, "R8 G8 B8 A8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},
    {F::RGBA8UInt, "R8 G8 B8 A8", UInt, HW::U8x4, Flag::Displayable},
    {F::RGBA8SNorm, "R8 G8 B8 A8", SNorm, HW::S8x4},
    {F::RGBA8SInt, "R8 G8 B8 A8", SInt, HW::S8x4},
    {F::RGBX8, "R8 G8 B8 X8", UNorm, HW::U8x4, Flag::Displayable},
    {F::RGBX8sRGB, "R8 G8 B8 X8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},
    {F::R5G5B5A1, "R5 G5 B5 A1", UNorm, HW::U5x3U1, Flag::Packed},
    {F::A1R5G5B5, "A1 R5 G5 B5", UNorm, HW::U1U5x3, Flag::Packed},
    {F::A1B5G5R5, "A1 B5 G5 R5", UNorm, HW::U1U5x3, Flag::Packed},
    {F::A4R4G4B4, "A4 R4 G4 B4", UNorm, HW::U4x4, Flag::Packed},
    {F::A4B4G4R4, "A4 B4 G4 R4", UNorm, HW::U4x4, Flag::Packed},
    {F::R4G4B4A4, "R4 G4 B4 A4", UNorm, HW::U4x4, Flag::Packed},
    {F::BGR10A2SNorm, "B10 G10 R10 A2", SNorm},

    // Two channels and one channel, depth and stencil.
    {F::RG16Float, "R16 G16", Float, HW::Half16x2},
    {F::RG16, "R16 G16", UNorm, HW::U16x2},
    {F::RG16UInt, "R16 G16", UInt, HW::U16x2},
    {F::RG16SNorm, "R16 G16", SNorm, HW::S16x2},
    {F::RG16SInt, "R16 G16", SInt, HW::S16x2},
    {F::D32UInt, "D32", UInt, HW::UInt32},
    {F::D32Float, "D32", Float, HW::Float32},
    {F::R32Float, "R32", Float, HW::Float32},
    {F::R32UInt, "R32", UInt, HW::UInt32},
    {F::R32SInt, "R32", SInt, HW::SInt32},
    {F::R24G8Typeless, "R24 G8", Typeless},
    {F::D24S8, "D24 S8", DepthNorm, HW::U24U8},
    {F::S8D24, "S8 D24", DepthNorm, HW::U8U24},
    {F::D24X8, "D24 X8", DepthNorm, HW::U24X8},
    {F::R24X8, "R24 X8", UNorm, HW::U24X8},
    {F::X24G8UInt, "_24 G8", UInt, HW::X24U8},
    {F::RG8Typeless, "R8 G8", Typeless, {}, {}, kUnsized},
    {F::RG8, "R8 G8", UNorm, HW::U8x2, Flag::Displayable},
    {F::RG8sRGB, "R8 G8", UNorm, HW::U8x2, Flag::SRGB | Flag::Displayable},
    {F::RG8UInt, "R8 G8", UInt, HW::U8x2, Flag::Displayable},
    {F::RG8SNorm, "R8 G8", SNorm, HW::S8x2},
    {F::RG8SInt, "R8 G8", SInt, HW::S8x2},
    {F::R16Typeless, "R16", Typeless, {}, {}, kUnsized},
    {F::R16Float, "R16", Float, HW::Half16},
    {F::D16, "D16", DepthNorm, HW::U16},
    {F::D16Float, "D16", Float, HW::Half16},
    {F::R16, "R16", UNorm, HW::U16},
    {F::R16UInt, "R16", UInt, HW::U16},
    {F::R16SNorm, "R16", SNorm, HW::S16},
    {F::R16SInt, "R16", SInt, HW::S16},
    {F::R8Typeless, "R8", Typeless, {}, {}, kUnsized},
    {F::R8, "R8", UNorm, HW::U8, Flag::Displayable},
    {F::R8sRGB, "R8", UNorm, HW::U8, Flag::SRGB | Flag::Displayable},
    {F::R8UInt, "R8", UInt, HW::U8, Flag::Displayable},
    {F::R8SNorm, "R8", SNorm, HW::S8},
    {F::R8SInt, "R8", SInt, HW::S8},
    {F::S8UInt, "S8", UInt, HW::U8},
    {F::A8, "A8", UNorm, HW::U8},
    {F::R1, "R1", UNorm, {}, {}, kUnsized},
    {F::RGB9E5, "R9 G9 B9 E5", SharedExponent, HW::SharedExponent9x3},

    // Blue first.
    {F::B5G6R5, "B5 G6 R5", UNorm, HW::U5U6U5, Flag::Packed},
    {F::R5G6B5, "R5 G6 B5", UNorm, HW::U5U6U5, Flag::Packed},
    {F::B5G5R5A1, "B5 G5 R5 A1", UNorm, HW::U5x3U1, Flag::Packed},
    {F::B5G5R5X1, "B5 G5 R5 X1", UNorm, HW::U5x3U1, Flag::Packed},
    {F::BGRA8, "B8 G8 R8 A8", UNorm, HW::U8x4, Flag::Displayable},
    {F::BGRX8, "B8 G8 R8 X8", UNorm, HW::U8x4, Flag::Displayable},
    {F::BGRA8UInt, "B8 G8 R8 A8", UInt, HW::U8x4},
    {F::BGRA8SNorm, "B8 G8 R8 A8", SNorm, HW::S8x4},
    {F::BGRA8SInt, "B8 G8 R8 A8", SInt, HW::S8x4},
    {F::BGRA8sRGB, "B8 G8 R8 A8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},
    {F::BGRX8Typeless, "B8 G8 R8 X8", Typeless, {}, {}, kUnsized},
    {F::BGRX8sRGB, "B8 G8 R8 X8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},

    // Compressed blocks.
    {F::BC1Typeless, "R G B A", Typeless, {}, {}, kUnsized},
    {F::BC1, "R G B A", UNorm, HW::BC1, {}, Blocks(4, 4, 8)},
    {F::BC1sRGB, "R G B A", UNorm, HW::BC1, Flag::SRGB, Blocks(4, 4, 8)},
    {F::BC1Opaque, "R G B", UNorm, HW::BC1, {}, Blocks(4, 4, 8)},
    {F::BC1OpaquesRGB, "R G B", UNorm, HW::BC1, Flag::SRGB, Blocks(4, 4, 8)},
    {F::BC2Typeless, "R G B A", Typeless, {}, {}, kUnsized},
    {F::BC2, "R G B A", UNorm, HW::BC2, {}, Blocks(4, 4, 16)},
    {F::BC2sRGB, "R G B A", UNorm, HW::BC2, Flag::SRGB, Blocks(4, 4, 16)},
    {F::BC3Typeless, "R G B A", Typeless, {}, {}, kUnsized},
    {F::BC3, "R G B A", UNorm, HW::BC3, {}, Blocks(4, 4, 16)},
    {F::BC3sRGB, "R G B A", UNorm, HW::BC3, Flag::SRGB, Blocks(4, 4, 16)},
    {F::BC4Typeless, "R", Typeless, {}, {}, kUnsized},
    {F::BC4, "R", UNorm, HW::BC4, {}, Blocks(4, 4, 8)},
    {F::BC4SNorm, "R", SNorm, HW::BC4Signed, {}, Blocks(4, 4, 8)},
    {F::BC5Typeless, "R G", Typeless, {}, {}, kUnsized},
    {F::BC5, "R G", UNorm, HW::BC5, {}, Blocks(4, 4, 16)},
    {F::BC5SNorm, "R G", SNorm, HW::BC5Signed, {}, Blocks(4, 4, 16)},
    {F::BC6Typeless, "R G B", Typeless, {}, {}, kUnsized},
    {F::BC6UFloat, "R G B", UFloat, HW::BC6, {}, Blocks(4, 4, 16)},
    {F::BC6Float, "R G B", Float, HW::BC6Signed, {}, Blocks(4, 4, 16)},
    {F::BC7Typeless, "R G B A", Typeless, {}, {}, kUnsized},
    {F::BC7, "R G B A", UNorm, HW::BC7, {}, Blocks(4, 4, 16)},
    {F::BC7sRGB, "R G B A", UNorm, HW::BC7, Flag::SRGB, Blocks(4, 4, 16)},
    {F::ZOLTC2bpp, "R G B A", UNorm, HW::ZOLTC2bpp, Flag::BlocksYFirst, Blocks(8, 4, 8)},
    {F::ZOLTC4bpp, "R G B A", UNorm, HW::ZOLTC4bpp, Flag::BlocksYFirst, Blocks(4, 4, 8)},
    {F::ZOLTCv2_2bpp, "R G B A", UNorm, HW::ZOLTCv2_2bpp, {}, Blocks(8, 4, 8)},
    {F::ZOLTCv2_4bpp, "R G B A", UNorm, HW::ZOLTCv2_4bpp, {}, Blocks(4, 4, 8)},
    {F::ZOLTC2bppsRGB, "R G B A", UNorm, HW::ZOLTC2bpp, Flag::SRGB | Flag::BlocksYFirst, Blocks(8, 4, 8)},
    {F::ZOLTC4bppsRGB, "R G B A", UNorm, HW::ZOLTC4bpp, Flag::SRGB | Flag::BlocksYFirst, Blocks(4, 4, 8)},
    {F::ZOLTCv2_2bppsRGB, "R G B A", UNorm, HW::ZOLTCv2_2bpp, Flag::SRGB, Blocks(8, 4, 8)},
    {F::ZOLTCv2_4bppsRGB, "R G B A", UNorm, HW::ZOLTCv2_4bpp, Flag::SRGB, Blocks(4, 4, 8)},
    {F::ETCRGB, "R G B", UNorm, HW::ETCRGB, {}, Blocks(4, 4, 8)},
    {F::ETCRGBsRGB, "R G B", UNorm, HW::ETCRGB, Flag::SRGB, Blocks(4, 4, 8)},
    {F::ETCRGBA, "R G B A", UNorm, HW::ETCRGBA, {}, Blocks(4, 4, 16)},
    {F::ETCRGBAsRGB, "R G B A", UNorm, HW::ETCRGBA, Flag::SRGB, Blocks(4, 4, 16)},
    {F::ETCRGBA1, "R G B A", UNorm, HW::ETCRGBA1, {}, Blocks(4, 4, 8)},
    {F::ETCRGBA1sRGB, "R G B A", UNorm, HW::ETCRGBA1, Flag::SRGB, Blocks(4, 4, 8)},
    {F::EACR11, "R", BlockNorm, HW::EACR11, {}, Blocks(4, 4, 8)},
    {F::EACR11Signed, "R", BlockSignedNorm, HW::EACR11Signed, {}, Blocks(4, 4, 8)},
    {F::EACRG11, "R G", BlockNorm, HW::EACRG11, {}, Blocks(4, 4, 16)},
    {F::EACRG11Signed, "R G", BlockSignedNorm, HW::EACRG11Signed, {}, Blocks(4, 4, 16)},

    // Luminance, alpha and intensity, among others.
    {F::L8, "L8", UNorm, HW::U8},
    {F::L16, "L16", UNorm, HW::U16},
    {F::LA8, "L8 A8", UNorm, HW::U8x2},
    {F::LA4, "L4 A4", UNorm},
    {F::BGRA16, "B16 G16 R16 A16", UNorm},
    {F::ARGB16, "A16 R16 G16 B16", UNorm},
    {F::ABGR16, "A16 B16 G16 R16", UNorm},
    {F::BGRA16SNorm, "B16 G16 R16 A16", SNorm, {}, {}, kUnsized},
    {F::A16, "A16", UNorm, HW::U16},
    {F::B4G4R4A4, "B4 G4 R4 A4", UNorm, HW::U4x4, Flag::Packed},
    {F::B4G4R4X4, "B4 G4 R4 X4", UNorm, HW::U4x4, Flag::Packed},
    {F::B2G3R3A8Typeless, "B2 G3 R3 A8", Typeless, {}, Flag::Packed, kUnsized},
    {F::A8Index, "A8", UInt, {}, Flag::YUV, kUnsized},
    {F::Index8, "_8", UInt, {}, {}, kUnsized},
    {F::I8, "I8", UNorm, HW::U8},
    {F::I16Float, "I16", Float, HW::Half16},
    {F::I32Float, "I32", Float, HW::Float32},
    {F::L16Float, "L16", Float, HW::Half16},
    {F::L32Float, "L32", Float, HW::Float32},
    {F::L32FloatS8X24, "L32 S8 X24", Float, HW::Float32U8X24},
    {F::A16Float, "A16", Float, HW::Half16},
    {F::A32Float, "A32", Float, HW::Float32},
    {F::LA32Float, "L32 A32", Float, HW::Float32x2},
    {F::LA16Float, "L16 A16", Float, HW::Half16x2},

    // Three channels without padding.
    {F::RGB8, "R8 G8 B8", UNorm, HW::U8x3, Flag::Displayable},
    {F::RGB8sRGB, "R8 G8 B8", UNorm, HW::U8x3, Flag::SRGB | Flag::Displayable},
    {F::RGB8SInt, "R8 G8 B8", SInt, HW::S8x3},
    {F::RGB8UInt, "R8 G8 B8", UInt, HW::U8x3, Flag::Displayable},
    {F::RGB8SNorm, "R8 G8 B8", SNorm, HW::S8x3},
    {F::RGB16SInt, "R16 G16 B16", SInt, HW::S16x3},
    {F::RGB16SNorm, "R16 G16 B16", SNorm, HW::S16x3},
    {F::RGB16UInt, "R16 G16 B16", UInt, HW::U16x3},
    {F::RGB16, "R16 G16 B16", UNorm, HW::U16x3},

    // Video formats, among others.
    {F::RGBG8, "R8 G8 B8 G8", UNorm, {}, Flag::PixelPairs, kUnsized},
    {F::GRGB8, "G8 R8 G8 B8", UNorm, {}, Flag::PixelPairs, kUnsized},
    {F::UYVY, "U8 Y8 V8 Y8", UNorm, HW::UYVY, Flag::PixelPairs | Flag::YUV, Video(16, 1, Chroma::Horizontal)},
    {F::VYUY, "V8 Y8 U8 Y8", UNorm, HW::VYUY, Flag::PixelPairs | Flag::YUV, Video(16, 1, Chroma::Horizontal)},
    {F::YUYV, "Y8 U8 Y8 V8", UNorm, HW::YUYV, Flag::PixelPairs | Flag::YUV, Video(16, 1, Chroma::Horizontal)},
    {F::YVYU, "Y8 V8 Y8 U8", UNorm, HW::YVYU, Flag::PixelPairs | Flag::YUV, Video(16, 1, Chroma::Horizontal)},
    {F::NV21, "Y8 V2 U2", UNorm, HW::YVU420Planes2, kPlanar | Flag::Displayable, Video(12, 2, Chroma::Both)},
    {F::NV12, "Y8 U2 V2", UNorm, HW::YUV420Planes2, kPlanar | Flag::Displayable, Video(12, 2, Chroma::Both)},
    {F::NV12Macroblock, "Y8 U2 V2", UNorm, HW::YUV420Planes2, kPlanar, Video(12, 2, Chroma::Both)},
    {F::I420, "Y8 U2 V2", UNorm, HW::YUV420Planes3, kPlanar, Video(12, 3, Chroma::Both)},
    {F::YV12, "Y8 V2 U2", UNorm, HW::YVU420Planes3, kPlanar, Video(12, 3, Chroma::Both)},
    {F::YUVAPlanes4, "Y8 U8 V8 A8", UNorm, {}, kPlanar, Video(0, 4, Chroma::None)},
    {F::A4, "A4", UNorm, {}, {}, kUnsized},
    {F::YUVTypeless, "Y8 U8 V8", Typeless, {}, {}, kUnsized},
    {F::BGR8UInt, "B8 G8 R8", UInt, HW::U8x3, Flag::Displayable},
    {F::YUVAUInt, "Y8 U8 V8 A8", UInt, {}, Flag::YUV, kUnsized},
    {F::PlaneY, "Y8", Typeless, {}, {}, kUnsized},
    {F::PlaneU, "U8", Typeless, {}, {}, kUnsized},
    {F::PlaneV, "V8", Typeless, {}, {}, kUnsized},
    {F::PlaneUV, "U8 V8", Typeless, {}, {}, kUnsized},
    {F::PlaneYU, "Y8 U8", Typeless, {}, {}, kUnsized},
    {F::PlaneYV, "Y8 V8", Typeless, {}, {}, kUnsized},
    {F::BGR8SInt, "B8 G8 R8", SInt, HW::S8x3},
    {F::RGBX8UInt, "R8 G8 B8 X8", UInt, {}, Flag::Displayable},
    {F::RGBX8SNorm, "R8 G8 B8 X8", SNorm},
    {F::A4Index4, "A4 X4", UInt, {}, Flag::YUV, kUnsized},
    {F::Index4A4, "_4 A4", UInt, {}, Flag::YUV, kUnsized},
    {F::D32FloatS8, "D32 S8 X24", Float, HW::Float32U8X24},
    {F::D32FloatClamped, "D32", Float, HW::Float32Magnitude},
    {F::Raw, "", Typeless, {}, {}, kUnsized},
    {F::RGBAExtendedRange, "R10 G10 B10 A2", ExtendedRange, {}, {}, kUnsized},
    {F::RGBAExtendedRangesRGB, "R10 G10 B10 A2", ExtendedRange, {}, Flag::SRGB, kUnsized},
    {F::NV16, "Y8 U4 V4", UNorm, HW::YUV422Planes2, kPlanar | Flag::Displayable, Video(16, 2, Chroma::Horizontal)},
    {F::NV24, "Y8 U8 V8", UNorm, HW::YUV444Planes2, kPlanar | Flag::Displayable, Video(24, 2, Chroma::None)},
    {F::YUV10X2, "Y10 U10 V10 X2", UNorm, HW::YUV444Packed10, kPlanar, Video(32, 1, Chroma::None)},
    {F::YUV420Planes2In16, "Y16 U4 V4", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(24, 2, Chroma::Both)},
    {F::YUV422Planes2In16, "Y16 U8 V8", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(32, 2, Chroma::Horizontal)},
    {F::YUV444Planes2In16, "Y16 U16 V16", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(48, 2, Chroma::None)},
    {F::NV61, "Y8 V4 U4", UNorm, HW::YUV422Planes2, kPlanar | Flag::Displayable, Video(16, 2, Chroma::Horizontal)},
    {F::I444, "Y8 U8 V8", UNorm, HW::YUV444Planes3, kPlanar, Video(24, 3, Chroma::None)},
    {F::I444In16, "Y16 U16 V16", UNorm, HW::YUVPlanes3Wide, kPlanar, Video(48, 3, Chroma::None)},
    {F::YUV420Planes2Deep, "Y16 U4 V4", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(48, 2, Chroma::Both)},
    {F::YVU420Planes2Deep, "Y16 V4 U4", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(48, 2, Chroma::Both)},
    {F::YUV422Planes2Deep, "Y16 U8 V8", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(48, 2, Chroma::Horizontal)},
    {F::YVU422Planes2Deep, "Y16 V8 U8", UNorm, HW::YUVPlanes2Wide, kPlanar | Flag::Displayable,
     Video(48, 2, Chroma::Horizontal)},
    {F::YVU444Planes3Deep, "Y16 V16 U16", UNorm, HW::YUVPlanes3Wide, kPlanar, Video(48, 3, Chroma::None)},

    // ASTC.
    {F::ASTC4x4, "R G B A", UNorm, HW::ASTC4x4, {}, ASTCBlocks(4, 4)},
    {F::ASTC4x4sRGB, "R G B A", UNorm, HW::ASTC4x4, Flag::SRGB, ASTCBlocks(4, 4)},
    {F::ASTC5x4, "R G B A", UNorm, HW::ASTC5x4, {}, ASTCBlocks(5, 4)},
    {F::ASTC5x4sRGB, "R G B A", UNorm, HW::ASTC5x4, Flag::SRGB, ASTCBlocks(5, 4)},
    {F::ASTC5x5, "R G B A", UNorm, HW::ASTC5x5, {}, ASTCBlocks(5, 5)},
    {F::ASTC5x5sRGB, "R G B A", UNorm, HW::ASTC5x5, Flag::SRGB, ASTCBlocks(5, 5)},
    {F::ASTC6x5, "R G B A", UNorm, HW::ASTC6x5, {}, ASTCBlocks(6, 5)},
    {F::ASTC6x5sRGB, "R G B A", UNorm, HW::ASTC6x5, Flag::SRGB, ASTCBlocks(6, 5)},
    {F::ASTC6x6, "R G B A", UNorm, HW::ASTC6x6, {}, ASTCBlocks(6, 6)},
    {F::ASTC6x6sRGB, "R G B A", UNorm, HW::ASTC6x6, Flag::SRGB, ASTCBlocks(6, 6)},
    {F::ASTC8x5, "R G B A", UNorm, HW::ASTC8x5, {}, ASTCBlocks(8, 5)},
    {F::ASTC8x5sRGB, "R G B A", UNorm, HW::ASTC8x5, Flag::SRGB, ASTCBlocks(8, 5)},
    {F::ASTC8x6, "R G B A", UNorm, HW::ASTC8x6, {}, ASTCBlocks(8, 6)},
    {F::ASTC8x6sRGB, "R G B A", UNorm, HW::ASTC8x6, Flag::SRGB, ASTCBlocks(8, 6)},
    {F::ASTC8x8, "R G B A", UNorm, HW::ASTC8x8, {}, ASTCBlocks(8, 8)},
    {F::ASTC8x8sRGB, "R G B A", UNorm, HW::ASTC8x8, Flag::SRGB, ASTCBlocks(8, 8)},
    {F::ASTC10x5, "R G B A", UNorm, HW::ASTC10x5, {}, ASTCBlocks(10, 5)},
    {F::ASTC10x5sRGB, "R G B A", UNorm, HW::ASTC10x5, Flag::SRGB, ASTCBlocks(10, 5)},
    {F::ASTC10x6, "R G B A", UNorm, HW::ASTC10x6, {}, ASTCBlocks(10, 6)},
    {F::ASTC10x6sRGB, "R G B A", UNorm, HW::ASTC10x6, Flag::SRGB, ASTCBlocks(10, 6)},
    {F::ASTC10x8, "R G B A", UNorm, HW::ASTC10x8, {}, ASTCBlocks(10, 8)},
    {F::ASTC10x8sRGB, "R G B A", UNorm, HW::ASTC10x8, Flag::SRGB, ASTCBlocks(10, 8)},
    {F::ASTC10x10, "R G B A", UNorm, HW::ASTC10x10, {}, ASTCBlocks(10, 10)},
    {F::ASTC10x10sRGB, "R G B A", UNorm, HW::ASTC10x10, Flag::SRGB, ASTCBlocks(10, 10)},
    {F::ASTC12x10, "R G B A", UNorm, HW::ASTC12x10, {}, ASTCBlocks(12, 10)},
    {F::ASTC12x10sRGB, "R G B A", UNorm, HW::ASTC12x10, Flag::SRGB, ASTCBlocks(12, 10)},
    {F::ASTC12x12, "R G B A", UNorm, HW::ASTC12x12, {}, ASTCBlocks(12, 12)},
    {F::ASTC12x12sRGB, "R G B A", UNorm, HW::ASTC12x12, Flag::SRGB, ASTCBlocks(12, 12)},

    // Video formats whose planes are compressed apart, and tightly packed 10-bit ones.
    {F::YUV420Tiled10, "Y10 U2 V2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YVU420Tiled10, "Y10 V2 U2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YUV420Tiled8, "Y8 U2 V2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},
    {F::YVU420Tiled8, "Y8 V2 U2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},
    {F::YUV420Strips10, "Y10 U2 V2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YVU420Strips10, "Y10 V2 U2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YUV420Strips8, "Y8 U2 V2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},
    {F::YVU420Strips8, "Y8 V2 U2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},
    {F::YUV420Tight10, "Y10 U2 V2", UNorm, {}, kPlanar, Video(15, 2, Chroma::Both)},
    {F::YUYVTight10, "Y10 U10 Y10 V10", UNorm, {}, Flag::PixelPairs | Flag::YUV, Video(20, 1, Chroma::Horizontal)},
    {F::YUV420Split8, "Y8 U2 V2", UNorm, HW::YUV420Planes2, kSplit, Video(12, 2, Chroma::Both)},
    {F::YVU420Split8, "Y8 V2 U2", UNorm, HW::YVU420Planes2, kSplit, Video(12, 2, Chroma::Both)},
    {F::YUV422Split8, "Y8 U4 V4", UNorm, HW::YUV422Planes2, kSplit, Video(16, 2, Chroma::Horizontal)},
    {F::YVU422Split8, "Y8 V4 U4", UNorm, HW::YUV422Planes2, kSplit, Video(16, 2, Chroma::Horizontal)},
    {F::YUV420Split10, "Y10 U2 V2", UNorm, HW::YUVPlanes2Tight, kSplit, Video(15, 2, Chroma::Both)},
    {F::YVU420Split10, "Y10 V2 U2", UNorm, HW::YUVPlanes2Tight, kSplit, Video(15, 2, Chroma::Both)},
    {F::YUV422Split10, "Y10 U5 V5", UNorm, HW::YUVPlanes2Tight, kSplit, Video(20, 2, Chroma::Horizontal)},
    {F::YVU422Split10, "Y10 V5 U5", UNorm, HW::YUVPlanes2Tight, kSplit, Video(20, 2, Chroma::Horizontal)},
    {F::YUV420Blocks10, "Y10 U2 V2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YVU420Blocks10, "Y10 V2 U2", UNorm, {}, kSplit, Video(15, 2, Chroma::Both)},
    {F::YUV420Blocks8, "Y8 U2 V2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},
    {F::YVU420Blocks8, "Y8 V2 U2", UNorm, {}, kSplit, Video(12, 2, Chroma::Both)},

    // Further channel orders.
    {F::RGB10X2, "R10 G10 B10 X2", UNorm, HW::U10x3U2, Flag::Displayable},
    {F::ABGR8, "A8 B8 G8 R8", UNorm, HW::U8x4, Flag::Displayable},
    {F::ABGR8sRGB, "A8 B8 G8 R8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},
    {F::ARGB8, "A8 R8 G8 B8", UNorm, HW::U8x4, Flag::Displayable},
    {F::ARGB8sRGB, "A8 R8 G8 B8", UNorm, HW::U8x4, Flag::SRGB | Flag::Displayable},
    {F::A2RGB10, "A2 R10 G10 B10", UNorm, HW::U2U10x3, Flag::Displayable},
    {F::A2BGR10, "A2 B10 G10 R10", UNorm, HW::U2U10x3, Flag::Displayable},
    {F::XRGB8, "_8 R8 G8 B8", UNorm, HW::U8x4, Flag::Displayable},
    {F::XBGR8, "_8 B8 G8 R8", UNorm, HW::U8x4, Flag::Displayable},
    {F::BGR8, "B8 G8 R8", UNorm, HW::U8x3, Flag::Displayable},
    {F::BGR8sRGB, "B8 G8 R8", UNorm, HW::U8x3, Flag::SRGB | Flag::Displayable},
    {F::RG32UIntWide, "R32 G32", UInt, HW::UInt32x2},
    {F::RG32SIntWide, "R32 G32", SInt, HW::SInt32x2},
}};

} // namespace format_rows
