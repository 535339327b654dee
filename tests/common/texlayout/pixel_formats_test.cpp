// The numbers of the formats are shared with the window system and the transfer queue, so the sets here go by number.
#include "common/texlayout/pixel_formats.h"

#include "common/texlayout/texture_words.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using FormatSet = std::set<uint32_t>;

// From numbers and ranges such as "1 4-6".
FormatSet Parse(const char* pszSet)
{
    FormatSet formats;
    std::istringstream text(pszSet);
    // The stream reads "4-6" as 4 and then -6. A negative number closes a range that starts at the
    // largest number so far, so a set has to be written in ascending order and cannot begin with a
    // range's end.
    for (int iNumber; text >> iNumber;) {
        for (int i = iNumber < 0 ? *formats.rbegin() : iNumber; i <= std::abs(iNumber); ++i)
            formats.insert(i);
    }
    return formats;
}

FormatSet Where(auto fnHolds)
{
    FormatSet formats;
    // Starts at 1 and includes kLastPixelFormat, so a format added at the end is checked against
    // every set below without further work.
    for (uint32_t uNumber = 1; uNumber <= kLastPixelFormat; ++uNumber) {
        if (fnHolds(PixelFormat{uNumber}))
            formats.insert(uNumber);
    }
    return formats;
}

PixelFormatDescriptor Describe(PixelFormat eFormat)
{
    // A refused format fails the test but still returns the descriptor, so the comparison that
    // asked for it runs on.
    PixelFormatDescriptor sDescriptor;
    EXPECT_TRUE(QAVPixFmtsGetDescriptor(eFormat, sDescriptor));
    return sDescriptor;
}

// Each value of a property belongs to exactly the listed formats.
void ExpectSets(auto fnProperty, const std::map<uint32_t, const char*>& sets)
{
    // Only the values in the map are checked. A format whose value has no row passes unnoticed,
    // unless it is also listed under another value.
    for (const auto& [uValue, pszSet] : sets)
        EXPECT_EQ(
            Where([&, uWanted = uValue](PixelFormat e) { return static_cast<uint32_t>(fnProperty(e)) == uWanted; }),
            Parse(pszSet))
            << uValue;
}

TEST(PixelFormats, CarryTheirFlags)
{
    using enum PixelFormatFlag;
    // A format may appear in several rows, since flags combine: the ASTC range 218-245 is also
    // Compressed, and its odd numbers are SRGB too.
    const std::map<PixelFormatFlag, const char*> kSets = {
        {Packed, "39-44 86-89 148-150"},
        {PixelPairs, "172-177 255"},
        {Integer, "3 4 7 8 12 14 18 19 26 29 34 36 48 50 51 54 55 61 65 67 73 75 79 81 82 92 94 151 152 165 "
                  "166 168 170 186 187 194 195 197 198 279 280"},
        {Float, "2 6 10 15 17 21 22 27 46 52 53 69 71 85 116 117 154-162 199 200"},
        {YUV, "151 174-183 187 197 198 204-217 246-267"},
        {SRGB, "33 38 64 78 95 97 100 102 105 108 120 125-128 130 132 134 164 203 219 221 223 225 227 229 "
               "231 233 235 237 239 241 243 245 270 272 278"},
        {Compressed, "99-102 104 105 107 108 110 111 113 114 116 117 119-138 218-245"},
        {ASTC, "218-245"},
        {Planar, "178-183 204-217 246-254 256-267"},
        {SecondPlaneAddress, "246-253 256-267"},
        {UNorm, "11 24 25 28 30 32 33 37-44 47 60 63 64 72 77 78 83 84 86-91 95 97 99-102 104 105 107 108 "
                "110 113 119-134 139-145 147-149 153 163 164 171-184 204-278"},
        {SNorm, "13 31 35 45 49 66 74 80 93 111 114 146 167 169 196"},
        {Displayable, "25 26 28-30 32-34 37 38 63-65 77-79 90 91 95 97 163 164 166 178 179 186 195 204 205 "
                      "207-210 213-216 268-278"},
        {BlocksYFirst, "121 122 125 126"},
    };
    // Any gives a bool, which ExpectSets casts to a number, so the single key true stands for 1.
    // Formats without the flag need no row: one that gains it by mistake makes the set too large.
    for (const auto& [eFlag, pszSet] : kSets)
        ExpectSets([eWanted = eFlag](PixelFormat e) { return GetPixelFormatFlags(e).uFlags.Any(eWanted); },
                   {{true, pszSet}});
    // Depth is a flag of the descriptor and not of the flags table, so it is asked for through
    // Describe.
    ExpectSets([](PixelFormat e) { return Describe(e).uFlags.Any(DescriptorFlag::Depth); },
               {{true, "21 51 52 57-59 70 71 199 200"}});
}

TEST(PixelFormats, HaveTheirSizesPlanesAndSubsampling)
{
    ExpectSets([](PixelFormat e) { return Describe(e).uBitsPerPixel; },
               {
                   {2, "121 123 125 127"},
                   {4, "99-102 110 111 122 124 126 128-130 133-136"},
                   {8, "77-83 104 105 107 108 113 114 116 117 119 120 131 132 137-139 142 153"},
                   {12, "178-182 248 249 252 253 256 257 266 267"},
                   {15, "246 247 250 251 254 260 261 264 265"},
                   {16, "39-44 63-67 69-75 86-89 140 141 147-149 154 156 159 174-177 204 210 258 259"},
                   {20, "255 262 263"},
                   {24, "163-167 186 194 205 207 211 277 278"},
                   {32, "25-38 45-61 85 90-95 97 155 157 160 162 195 196 200 206 208 268-276"},
                   {48, "15 168-171 209 212-217"},
                   {64, "10-14 17-24 143-145 158 161 199 279 280"},
                   {96, "6-8"},
                   {128, "2-4"},
               });
    // There is no row for one plane. A format that wrongly gains planes still fails, because it
    // turns up in the set for its new count.
    ExpectSets([](PixelFormat e) { return Describe(e).uPlaneCount; },
               {{2, "178-180 204 205 207-210 213-216 246-254 256-267"}, {3, "181 182 211 212 217"}, {4, "183"}});
    ExpectSets([](PixelFormat e) { return Describe(e).eChromaSubsampling; },
               {{2, "174-177 204 208 210 215 216 255 258 259 262 263"},
                {3, "178-182 207 213 214 246-254 256 257 260 261 264-267"}});
}

TEST(PixelFormats, FallIntoTheirDataClasses)
{
    // The rows together name each number from 1 to 280 exactly once. Moving a format to another
    // class therefore means editing two rows, and a new format needs a place in one of them.
    ExpectSets(QAVPixFmtsGetDataType,
               {
                   {1, "22 53-55 60 68 69 72-81 84 109-111 135 136"},
                   {2, "23 61"},
                   {3, "16-20 46-50 56 62-67 112-114 137 138 279 280"},
                   {4, "5-8 15 27 30 37 38 85-87 89 91 96 97 101 102 115-117 129 130 149 163-173 186 194-196 268 "
                       "275-278"},
                   {5, "1-4 9-14 24-26 28 29 31-36 39-45 88 90 92-95 98-100 103-108 118-128 131-134 143-146 148 "
                       "150 202 203 218-245 269-274"},
                   {6, "153-155"},
                   {7, "83 147 151 159 160 184 197 198"},
                   {8, "139 140 156 157"},
                   {9, "141 142 161 162"},
                   {10, "51 52 59 70 71 200"},
                   {11, "21 57 58 158 199"},
                   {12, "82"},
                   {13, "174-183 185 187-193 204-217 246-267"},
                   {0, "152 201"},
               });
}

TEST(PixelFormats, ListChannelsInStorageOrder)
{
    // Compares the four channels as plain 16-bit words. bit_cast compiles only while the channel
    // array is exactly eight bytes, so a change to its layout shows here first.
    const auto Words = [](PixelFormat eFormat) {
        return std::bit_cast<std::array<uint16_t, 4>>(Describe(eFormat).auChannelWord);
    };
    using W = std::array<uint16_t, 4>;
    EXPECT_EQ(Words(PixelFormat::RGBA32Float), (W{0x83, 0x103, 0x203, 0x5}));
    // The same three words as RG11B10Float on the next line, in reverse: the order follows storage
    // and not the letters R, G, B.
    EXPECT_EQ(Words(PixelFormat::B5G6R5), (W{0x202, 0x102, 0x82, 0}));
    EXPECT_EQ(Words(PixelFormat::RG11B10Float), (W{0x82, 0x102, 0x202, 0}));
    // The unused channel keeps its place as a zero word in front, so the colours start at index 1.
    EXPECT_EQ(Words(PixelFormat::XRGB8), (W{0, 0x82, 0x102, 0x202}));
    // Luma is stored twice per pair of pixels, hence the same word at the second and fourth place.
    EXPECT_EQ(Words(PixelFormat::UYVY), (W{0x800, 0x400, 0x1000, 0x400}));

    // Ten significant bits sit in a container of sixteen, so the two arrays must not be mixed up
    // when sizes are added.
    EXPECT_EQ(Describe(PixelFormat::RGBA10In16).auSignificantBits[3], 10);
    EXPECT_EQ(Describe(PixelFormat::RGBA10In16).auContainerBits[3], 16);
    EXPECT_EQ(Describe(PixelFormat::RGB9E5).aeChannelKind[3], ChannelKind::SharedExponent);
    EXPECT_EQ(Describe(PixelFormat::D24S8).aeChannelKind[1], ChannelKind::Integer);
    EXPECT_EQ(GetPixelFormatFlags(PixelFormat::B5G6R5).uGreenBits, 6);
    EXPECT_EQ(GetPixelFormatFlags(PixelFormat::D24S8).uDepthBits, 24);
}

TEST(PixelFormats, PairLinearAndSRGBMembers)
{
    // These pairs are not neighbours in the numbering and are written out. For the rest, here and
    // in the ASTC range below, the sRGB member is the linear number plus one.
    std::map<uint32_t, uint32_t> srgbOf = {{90, 95}, {91, 97}, {121, 125}, {122, 126}, {123, 127}, {124, 128}};
    for (const uint32_t uLinear : Parse("32 37 63 77 99 101 104 107 119 129 131 133 163 269 271 277"))
        srgbOf[uLinear] = uLinear + 1;
    for (uint32_t uLinear = 218; uLinear <= 244; uLinear += 2)
        srgbOf[uLinear] = uLinear + 1;

    // Reads the table directly in both directions, so a link that is set on only one side of a
    // pair fails.
    for (const auto& [uLinear, uSRGB] : srgbOf) {
        EXPECT_EQ(PixelFormatFlagsTable[uLinear].eSRGBTwin, PixelFormat{uSRGB}) << uLinear;
        EXPECT_EQ(PixelFormatFlagsTable[uSRGB].eLinearTwin, PixelFormat{uLinear}) << uSRGB;
    }
    // An unpaired format has equal twins, so a difference between the two marks a member of a
    // pair.
    const auto IsPaired = [](PixelFormat e) {
        return GetPixelFormatFlags(e).eSRGBTwin != GetPixelFormatFlags(e).eLinearTwin;
    };
    // Guards against pairs that the list above does not know. It holds 6 + 16 + 14 = 36 pairs, so
    // 72 formats must be paired.
    EXPECT_EQ(Where(IsPaired).size(), 2 * srgbOf.size());
}

TEST(PixelFormats, DescribeBlocksOfCompressedFormatsOnly)
{
    const auto Block = [](PixelFormat eFormat) {
        PixelFormatBlockInfo sInfo;
        const bool bFound = QAVPixFmtsGetBlockSizeInfo(eFormat, sInfo);
        return std::tuple<bool, int, int, int, int>(bFound, sInfo.uBitsPerPixel, sInfo.uBytesPerBlock,
                                                    sInfo.uBlockWidth, sInfo.uBlockHeight);
    };
    EXPECT_EQ(Block(PixelFormat::ETCRGB), std::tuple(true, 4, 8, 4, 4));
    EXPECT_EQ(Block(PixelFormat::ZOLTC2bpp), std::tuple(true, 2, 8, 8, 4));
    // A block of 16 bytes over 10 by 6 texels is 128 / 60 bits per texel, which is no whole
    // number, and the field reads 0. Sizes of such formats have to be worked out from blocks.
    EXPECT_EQ(Block(PixelFormat{236}), std::tuple(true, 0, 16, 10, 6));
    // A typeless format is refused although it belongs to a compressed family, and the record has
    // to read as zeros afterwards.
    EXPECT_EQ(Block(PixelFormat::BC2Typeless), std::tuple(false, 0, 0, 0, 0));
}

TEST(PixelFormats, AliasesWidenThreeChannelsToFourOfTheSameSize)
{
    // A format without an alias gets itself back, so only those that change are collected.
    const FormatSet aliased = Where([](PixelFormat e) { return GetTextureAliasFormat(e) != e; });
    EXPECT_EQ(aliased, Parse("6-8 15 163-171 186 194"));
    for (const uint32_t uNumber : aliased) {
        const PixelFormat eAlias = GetTextureAliasFormat(PixelFormat{uNumber});
        // Cross-multiplied to stay in integers: format 6 has 96 bits and needs an alias of 128, as
        // 128 * 3 = 96 * 4.
        EXPECT_EQ(Describe(eAlias).uBitsPerPixel * 3, Describe(PixelFormat{uNumber}).uBitsPerPixel * 4);
    }
}

TEST(PixelFormats, AreReadableByTheTextureUnitUnlessListed)
{
    // Lists the formats that have no hardware code. Giving one of them a code means taking its
    // number out of this list.
    EXPECT_EQ(Where([](PixelFormat e) { return !FindHWTextureFormat(e); }),
              Parse("1 5 9 16 20 24 31 45 56 62 68 76 84 96 98 103 106 109 112 115 118 142-146 150-152 172 173 "
                    "183-185 187-193 195-198 201-203 246-255 264-267"));
}

TEST(PixelFormats, RefuseNumbersOutOfRange)
{
    // The two nearest numbers outside the valid range. Lookups with an output report failure,
    // while the data class has no such result and answers Unknown.
    for (const PixelFormat eFormat : {PixelFormat::None, PixelFormat{kLastPixelFormat + 1}}) {
        PixelFormatDescriptor sDescriptor;
        hw::TextureFormat eHWFormat;
        EXPECT_FALSE(QAVPixFmtsGetDescriptor(eFormat, sDescriptor));
        EXPECT_FALSE(GetHWTextureFormat(eFormat, eHWFormat));
        EXPECT_EQ(QAVPixFmtsGetDataType(eFormat), PixelFormatDataClass::Unknown);
    }
}

} // namespace
