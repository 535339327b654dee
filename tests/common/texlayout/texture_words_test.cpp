/*
 * Packs texture descriptions into the four 64-bit words that the texture unit reads, and compares
 * them bit by bit with words built here by hand. The tests start from a format alone and then add
 * what each memory layout brings: levels and layers, a stride, a buffer word, or further planes.
 * Image64x32 supplies the common description and Pack the words, so a test states only what it
 * changes. The last test covers the choice of memory tile, which is a separate lookup.
 */
#include "common/texlayout/texture_words.h"

#include "common/texlayout/memory_tiles.h"

#include <gtest/gtest.h>

namespace {

using enum PixelFormat;
using hw::ImageWords;

constexpr uint64_t Bit(unsigned uNumber)
{
    return uint64_t{1} << uNumber;
}

// The code starts at bit 15, with four selectors of three bits below it. 0 to 3 pick a stored
// channel; in the cases below, 4 stands for a missing alpha and 5 for a missing colour. Nothing is
// masked, so a selector above 7 would spill into its neighbour.
constexpr uint64_t FormatBits(uint64_t uCode, uint64_t r, uint64_t g, uint64_t b, uint64_t a)
{
    return uCode << 15 | r << 12 | g << 9 | b << 6 | a << 3;
}

constexpr uint64_t kRGBA8 = FormatBits(0x0C, 0, 1, 2, 3);
// Sizes are stored less one: 64 by 32 becomes 63 at bit 27 and 31 at bit 42.
constexpr uint64_t kSize = uint64_t{63} << 27 | uint64_t{31} << 42;
// Stays below bit 45, so the fields that the tests add to the second word never overlap it.
constexpr uint64_t kAddress = 0x1234567800;

ImageWords Pack(const TextureStateDesc& sDesc)
{
    TextureStateWords sWords;
    EXPECT_TRUE(PackTextureStateWords(sDesc, sWords));
    return sWords.auWord;
}

// The stride differs from the width on purpose: a packer that used the width would show 63 where
// 79 is expected.
TextureStateDesc Image64x32(MemoryLayout eLayout, PixelFormat eFormat = RGBA8)
{
    return {.ePixelFormat = eFormat,
            .eMemoryLayout = eLayout,
            .uWidth = 64,
            .uHeight = 32,
            .uRowStride = 80,
            .uDevAddr = kAddress};
}

TEST(TextureWords, AFormatAloneGivesItsCodeSelectorsGammaAndFlags)
{
    const struct {
        PixelFormat eFormat;
        ImageWords auWord;
        uint8_t uFlags;
    } kCases[] = {
        {RGBA8, {kRGBA8, Bit(62)}, 9},
        {RGBA8sRGB, {kRGBA8, Bit(62), 0x10}, 11},
        {RG8sRGB, {FormatBits(0x07, 0, 1, 5, 4), Bit(62), 0x30}, 11},
        {BGRA8, {FormatBits(0x0C, 2, 1, 0, 3), Bit(62)}, 9},
        {ARGB8, {FormatBits(0x0C, 1, 2, 3, 0)}, 9},
        {RGBX8, {FormatBits(0x0C, 0, 1, 2, 4), Bit(62)}, 9},
        {A1B5G5R5, {FormatBits(0x38, 3, 2, 1, 0)}, 9},
        {A8, {FormatBits(0x00, 5, 5, 5, 0)}, 9},
        {LA8, {FormatBits(0x07, 0, 0, 0, 1), Bit(62)}, 9},
        {RGBA16Float, {FormatBits(0x1C, 0, 1, 2, 3), Bit(62)}, 8},
        {RGBA32Float, {FormatBits(0x2F, 0, 1, 2, 3), Bit(62)}, 0},
        {D24S8, {FormatBits(0x16, 0, 5, 5, 4), Bit(62)}, 1},
        {BC1, {FormatBits(0x74, 0, 1, 2, 3), Bit(62)}, 9},
        {ASTC12x12, {FormatBits(0x6F, 0, 1, 2, 3), Bit(62)}, 9},
        {UYVY, {FormatBits(0x55, 0, 1, 2, 4), Bit(62)}, 13},
    };
    // Only the format is given. RGBA8 and RGBA8sRGB share the first two words: gamma shows in the
    // third word and in the flags.
    for (const auto& sCase : kCases) {
        TextureStateWords sWords;
        ASSERT_TRUE(PackTextureStateWords({sCase.eFormat}, sWords));
        EXPECT_EQ(sWords.auWord, sCase.auWord) << static_cast<int>(sCase.eFormat);
        EXPECT_EQ(sWords.uFormatFlags.Raw(), sCase.uFlags) << static_cast<int>(sCase.eFormat);
    }
}

TEST(TextureWords, TwiddledImagesCarryLevelsLayersAndCompression)
{
    TextureStateDesc sDesc = Image64x32(MemoryLayout::Twiddled);
    EXPECT_EQ(Pack(sDesc), (ImageWords{kRGBA8 | kSize | 1, kAddress | Bit(62)}));

    // Six layers are stored as 5 at bit 48, like the four slices of the 3D image below, which
    // become 3.
    sDesc.uFlags = TextureStateFlag::Cube | TextureStateFlag::Border | TextureStateFlag::PageAlignedLayers;
    sDesc.uDepth = 6;
    sDesc.uLevelCount = sDesc.uStoredLevelCount = 7;
    sDesc.uSampleCount = 4;
    sDesc.uFBCMode = 12;
    sDesc.uDevAddr |= Bit(47);
    EXPECT_EQ(Pack(sDesc),
              (ImageWords{kRGBA8 | kSize | 3, kAddress | Bit(45) | Bit(46) | Bit(47) | 5 * Bit(48) | Bit(61) | Bit(62),
                          6 << 10 | 0x80, 2 * Bit(49)}));

    sDesc = Image64x32(MemoryLayout::Twiddled3D);
    sDesc.uDepth = 4;
    EXPECT_EQ(Pack(sDesc), (ImageWords{kRGBA8 | kSize | 2, kAddress | 3 * Bit(48) | Bit(62)}));
}

TEST(TextureWords, LinearImagesCarryAStrideUnlessTheyAreOneRow)
{
    TextureStateDesc sDesc = Image64x32(MemoryLayout::Linear);
    sDesc.uStrideExtra = 3;
    EXPECT_EQ(Pack(sDesc), (ImageWords{kRGBA8 | kSize | 4, kAddress | 79 * Bit(46) | Bit(62), 3 << 14}));

    // The stride starts at bit 46 and the layer count at bit 48 of the same word, so an image can
    // carry only one of them. One row needs no stride, which leaves room for nine layers, stored
    // as 8.
    sDesc.uHeight = 1;
    sDesc.uLayerCount = 9;
    sDesc.uFlags = TextureStateFlag::OneDimensional;
    EXPECT_EQ(Pack(sDesc), (ImageWords{kRGBA8 | 63 * Bit(27), kAddress | 8 * Bit(48) | Bit(62)}));
    // A 1D image buffer's width runs on into the bits of the height.
    TextureStateDesc sWide = sDesc;
    // 82732 needs 17 bits, but the height begins 15 bits above the width. This works only because
    // a single row stores a height of zero.
    sWide.uWidth = 82733;
    EXPECT_EQ(Pack(sWide)[0], kRGBA8 | 82732 * Bit(27));

    // A buffer leaves its size out of the first word and puts the width, less one, in the third.
    // The nine layers still set in sDesc must not show.
    sDesc.uFlags = TextureStateFlag::Buffer;
    sDesc.uBufferWord = 0x55;
    EXPECT_EQ(Pack(sDesc), (ImageWords{kRGBA8 | 5, kAddress, 63 * Bit(42) | 0x55}));
    EXPECT_EQ(Pack(Image64x32(MemoryLayout::Tiled)), (ImageWords{kRGBA8 | kSize}));
}

TEST(TextureWords, YUVImagesCarryAsManyPlanesAsTheFormatHas)
{
    TextureStateDesc sDesc = Image64x32(MemoryLayout::Linear, YV12);
    sDesc.eColourSpace = hw::YUVColourSpace{6};
    sDesc.auYUVOption = {5, 2};
    // The second plane's address is shifted up by 14, which would carry bit 47 to bit 61, among
    // the bits of the colour space. That bit therefore travels in the fourth word.
    sDesc.uSecondPlaneDevAddr = Bit(47) | 0x2000;
    sDesc.uThirdPlaneDevAddr = 0x3000;
    const ImageWords auWord = Pack(sDesc);
    EXPECT_EQ(auWord[1], kAddress | 79 * Bit(46));
    EXPECT_EQ(auWord[2], 6 * Bit(60) | Bit(59) | 0x2000 << 14);
    EXPECT_EQ(auWord[3], Bit(47) | 0x3000);

    // The description still has a third address, but NV21 has two planes, so only the second
    // plane's bit 47 remains.
    sDesc.ePixelFormat = NV21;
    EXPECT_EQ(Pack(sDesc)[3], Bit(47));
}

TEST(TextureWords, RefusesWhatTheTextureUnitCannotRead)
{
    // One refusal for each cause: a sample count of three, a two-plane format in a twiddled
    // layout, and a format without a hardware code.
    TextureStateWords sWords;
    TextureStateDesc sThreeSamples = Image64x32(MemoryLayout::Linear);
    sThreeSamples.uSampleCount = 3;
    EXPECT_FALSE(PackTextureStateWords(sThreeSamples, sWords));
    EXPECT_FALSE(PackTextureStateWords(Image64x32(MemoryLayout::Twiddled, NV21), sWords));
    EXPECT_FALSE(PackTextureStateWords({RGBA32Typeless}, sWords));
}

TEST(MemoryTiles, ShapeFollowsClassLayoutTexelSizeAndOrientation)
{
    using enum MemoryLayout;
    EXPECT_EQ(GetLayoutTileSize(1, Linear, 8), (MemoryTile{32, 8}));
    EXPECT_EQ(GetLayoutTileSize(14, Twiddled, 8), (MemoryTile{16, 16}));
    EXPECT_EQ(GetLayoutTileSize(8, Twiddled3D, 128), (MemoryTile{4, 8, 2}));
    EXPECT_EQ(GetLayoutTileSize(2, Linear, 64), (MemoryTile{16, 4, 2}));
    EXPECT_EQ(GetLayoutTileSize(13, Linear, 24), (MemoryTile{32, 2}));
    EXPECT_EQ(GetLayoutTileSize(11, Linear, 32), MemoryTile{});
    EXPECT_EQ(GetLayoutTileSize(12, Linear, 32), MemoryTile{});

    // Takes the texel size before the layout, the other way round from GetLayoutTileSize above.
    EXPECT_EQ(GetTextureTileSize(11, 8, Twiddled, SurfaceOrientation::TopDown), (MemoryTile{32, 32}));
    EXPECT_EQ(GetTextureTileSize(12, 32, Linear, SurfaceOrientation::Rotated90), (MemoryTile{4, 16}));
    EXPECT_EQ(GetTextureTileSize(2, 32, Linear, SurfaceOrientation::Rotated180), (MemoryTile{16, 4}));

    // 32 by 8 is exactly the tile of class 1 at 8 bits, so one texel less in width fails. Class 0
    // is never covered here, not even at 64 by 64, while 1 by 1 is enough for class 17.
    EXPECT_TRUE(TextureLevelCoversTile(1, 32, 8, 8, Linear));
    EXPECT_FALSE(TextureLevelCoversTile(1, 31, 8, 8, Linear));
    EXPECT_FALSE(TextureLevelCoversTile(0, 64, 64, 8, Linear));
    EXPECT_TRUE(TextureLevelCoversTile(17, 1, 1, 8, Linear));

    EXPECT_EQ(TextureLevelAlign(LevelAlignment::Packed, 1), 256u);
    EXPECT_EQ(TextureLevelAlign(LevelAlignment::Page, 1), 4096u);
}

} // namespace
