// The driver and the stand-in read each format from its description apart. For every format that the driver can hand
// the device, known values written as the driver describes the format must read back through the stand-in's own
// description, and the stand-in must write the same bits for them.
#include "common/texlayout/numeric.h"
#include "common/texlayout/pixel_formats.h"
#include "common/texlayout/texture_words.h"
#include "gles1/draw/pbe_formats.h"
#include "gles1/draw/pbe_words.h"
#include "sim/formats/formats.h"
#include "sim/formats/texel_codec.h"
#include "sim/gpu/pixel_back_end.h"
#include "sim/services/faults.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kLastFormat = kLastPixelFormat;
constexpr uint32_t kValueSets = 4;

// One channel as the driver's descriptor has it.
struct DriverField {
    uint32_t uFirstBit;
    uint32_t uBits;
    ChannelKind eKind;
    Flags<ChannelBit> uWord;

    bool IsSigned() const { return uWord.Any(ChannelBit::Signed); }
};

struct DriverFormat {
    PixelFormat eFormat;
    PixelFormatDescriptor sDescriptor;
    std::vector<DriverField> asField;
    bool bSRGB;
};

// The lanes of red, green, blue and alpha that a channel fills.
uint32_t LanesOf(Flags<ChannelBit> uWord)
{
    if (uWord.Any(ChannelBit::Red) || uWord.Any(ChannelBit::Depth))
        return 0b0001;
    if (uWord.Any(ChannelBit::Green))
        return 0b0010;
    if (uWord.Any(ChannelBit::Blue))
        return 0b0100;
    if (uWord.Any(ChannelBit::Alpha))
        return 0b1000;
    if (uWord.Any(ChannelBit::Luminance))
        return 0b0111;
    if (uWord.Any(ChannelBit::Intensity))
        return 0b1111;
    return 0;
}

std::optional<DriverFormat> ReadDriverFormat(uint32_t uNumber)
{
    DriverFormat sFormat{PixelFormat{uNumber}, {}, {}, false};
    if (!QAVPixFmtsGetDescriptor(sFormat.eFormat, sFormat.sDescriptor))
        return std::nullopt;
    const PixelFormatDescriptor& sDescriptor = sFormat.sDescriptor;
    uint32_t uFirstBit = 0;
    for (uint32_t i = 0; i < sDescriptor.uChannelCount; uFirstBit += sDescriptor.auContainerBits[i++]) {
        // The shared exponent is no colour, and so has no channel word.
        if (sDescriptor.auChannelWord[i].Any() || sDescriptor.aeChannelKind[i] == ChannelKind::SharedExponent)
            sFormat.asField.push_back({uFirstBit, sDescriptor.auSignificantBits[i], sDescriptor.aeChannelKind[i],
                                       sDescriptor.auChannelWord[i]});
    }
    sFormat.bSRGB = GetPixelFormatFlags(sFormat.eFormat).uFlags.Any(PixelFormatFlag::SRGB);
    return sFormat;
}

// Formats whose texels the stand-in reads one by one: not compressed, not video, without stencil, with a size.
bool IsPlainTexel(const DriverFormat& sFormat)
{
    const Flags<PixelFormatFlag> uFlags = GetPixelFormatFlags(sFormat.eFormat).uFlags;
    const bool bStencil = std::ranges::any_of(sFormat.asField, [](const DriverField& sField) {
        return sField.uWord.Any(ChannelBit::Stencil) || sField.eKind == ChannelKind::None;
    });
    return !uFlags.Any(PixelFormatFlag::Compressed | PixelFormatFlag::YUV) && !bStencil && !sFormat.asField.empty() &&
           sFormat.sDescriptor.uBitsPerPixel % 8 == 0 && sFormat.sDescriptor.uBitsPerPixel != 0;
}

constexpr uint32_t Ones(uint32_t uBits)
{
    return static_cast<uint32_t>((uint64_t{1} << uBits) - 1);
}

// Values that each numeric kind holds exactly; set and channel pick one.
constexpr float kFloats[] = {0.5f, -2.0f, 3.25f, 100.0f, -0.125f, 1.0f, 0.0f, 7.5f};
constexpr int kPowersOfTwo[] = {-1, 0, 1, 2, -2, 3, 4, -3};
constexpr float kShared[] = {1.0f, 0.5f, 0.25f, 1.5f, 0.75f, 1.25f, 0.125f, 1.75f};

// A known value of one channel: its stored bits, and the lane that a reader of the format gets.
struct Known {
    uint32_t uRaw;
    uint32_t uLane;
};

Known KnownValue(const DriverFormat& sFormat, const DriverField& sField, uint32_t uSet, uint32_t uChannel)
{
    const uint32_t k = (3 * uSet + uChannel + 1) % 8;
    const bool bColour = LanesOf(sField.uWord) != 0b1000;
    switch (sField.eKind) {
    case ChannelKind::Normalised: {
        if (sFormat.bSRGB && bColour) {
            const uint32_t uRaw = k % 2 ? Ones(sField.uBits) : 0;
            return {uRaw, std::bit_cast<uint32_t>(k % 2 ? 1.0f : 0.0f)};
        }
        if (sField.IsSigned()) {
            const auto iMax = static_cast<int32_t>(Ones(sField.uBits - 1));
            const int32_t iRaw = (static_cast<int32_t>(k) - 4) * iMax / 4;
            const float fValue = static_cast<float>(iRaw) / static_cast<float>(iMax);
            return {static_cast<uint32_t>(FloatToSNorm(sField.uBits, fValue)) & Ones(sField.uBits),
                    std::bit_cast<uint32_t>(fValue)};
        }
        const uint32_t uRaw = static_cast<uint32_t>(uint64_t{Ones(sField.uBits)} * k / 7);
        const float fValue = static_cast<float>(uRaw) / static_cast<float>(Ones(sField.uBits));
        return {FloatToUNorm(sField.uBits, fValue), std::bit_cast<uint32_t>(fValue)};
    }
    case ChannelKind::Integer: {
        if (sField.IsSigned()) {
            const int32_t iValue = (static_cast<int32_t>(k) - 4) * 9;
            return {static_cast<uint32_t>(iValue) & Ones(sField.uBits), static_cast<uint32_t>(iValue)};
        }
        const uint32_t uValue = (k * 37 + 1) & Ones(sField.uBits);
        return {uValue, uValue};
    }
    case ChannelKind::Float: {
        if (!sField.IsSigned()) {
            // An unsigned float of a 5-bit exponent: a power of two has an empty mantissa.
            const int iPower = kPowersOfTwo[k];
            return {static_cast<uint32_t>(iPower + 15) << (sField.uBits - 5),
                    std::bit_cast<uint32_t>(std::ldexp(1.0f, iPower))};
        }
        const float fValue = kFloats[k];
        return {sField.uBits == 16 ? FloatToHalf(fValue) : std::bit_cast<uint32_t>(fValue),
                std::bit_cast<uint32_t>(fValue)};
    }
    case ChannelKind::SharedExponentMantissa: {
        // Under an exponent field of 16 each mantissa step is 2^-8.
        const float fValue = kShared[k];
        return {static_cast<uint32_t>(fValue * 256), std::bit_cast<uint32_t>(fValue)};
    }
    case ChannelKind::SharedExponent: return {16, 0};
    default: ADD_FAILURE() << "unexpected kind in format " << ToUnderlying(sFormat.eFormat); return {};
    }
}

struct KnownTexel {
    std::vector<uint8_t> auBytes;
    std::vector<uint8_t> auMask; // the bits of the channels, without padding
    sim::Texel sExpected;
};

// The bytes as the driver describes them, and the lanes that reading them must give: a missing colour reads 0 and a
// missing alpha 1.
KnownTexel WriteAsDriver(const DriverFormat& sFormat, uint32_t uSet, bool bInteger)
{
    const size_t uBytes = sFormat.sDescriptor.uBitsPerPixel / 8;
    KnownTexel sTexel{std::vector<uint8_t>(uBytes), std::vector<uint8_t>(uBytes), {}};
    sTexel.sExpected.auLane[3] = bInteger ? 1 : std::bit_cast<uint32_t>(1.0f);
    for (uint32_t i = 0; i < sFormat.asField.size(); ++i) {
        const DriverField& sField = sFormat.asField[i];
        const Known sKnown = KnownValue(sFormat, sField, uSet, i);
        for (uint32_t uBit = 0; uBit < sField.uBits; ++uBit) {
            const uint32_t uAt = sField.uFirstBit + uBit;
            sTexel.auBytes[uAt / 8] |= static_cast<uint8_t>((sKnown.uRaw >> uBit & 1) << uAt % 8);
            sTexel.auMask[uAt / 8] |= static_cast<uint8_t>(1u << uAt % 8);
        }
        for (uint32_t uLane = 0; uLane < 4; ++uLane) {
            if (LanesOf(sField.uWord) >> uLane & 1)
                sTexel.sExpected.auLane[uLane] = sKnown.uLane;
        }
    }
    return sTexel;
}

bool IsInteger(const DriverFormat& sFormat)
{
    return GetPixelFormatFlags(sFormat.eFormat).uFlags.Any(PixelFormatFlag::Integer);
}

testing::AssertionResult SameLanes(const sim::Texel& sRead, const sim::Texel& sExpected, bool bInteger)
{
    for (uint32_t uLane = 0; uLane < 4; ++uLane) {
        const float fRead = std::bit_cast<float>(sRead.auLane[uLane]);
        const float fExpected = std::bit_cast<float>(sExpected.auLane[uLane]);
        const bool bSame = bInteger ? sRead.auLane[uLane] == sExpected.auLane[uLane]
                                    : std::fabs(fRead - fExpected) <= 1e-6f * std::fmax(1.0f, std::fabs(fExpected));
        if (!bSame) {
            return testing::AssertionFailure()
                   << "lane " << uLane << " reads " << (bInteger ? sRead.auLane[uLane] : fRead) << ", not "
                   << (bInteger ? sExpected.auLane[uLane] : fExpected);
        }
    }
    return testing::AssertionSuccess();
}

// What a writer of the stand-in stores for the expected lanes, padding aside.
testing::AssertionResult WritesAsDriver(const std::vector<uint8_t>& auWritten, const KnownTexel& sTexel)
{
    for (size_t i = 0; i < sTexel.auBytes.size(); ++i) {
        if ((auWritten[i] & sTexel.auMask[i]) != sTexel.auBytes[i])
            return testing::AssertionFailure() << "byte " << i << " is " << +auWritten[i] << ", not "
                                               << +sTexel.auBytes[i] << " under mask " << +sTexel.auMask[i];
    }
    return testing::AssertionSuccess();
}

std::vector<uint8_t> Written(const sim::TexelCodec& codec, const sim::Texel& sTexel)
{
    std::vector<uint8_t> auWritten(sizeof(sim::Texel) * 4);
    codec.Encode(sTexel, auWritten.data());
    return auWritten;
}

// Both directions for one format and one codec of the stand-in's.
void ExpectAgreement(const DriverFormat& sFormat, const sim::TexelCodec& codec, const char* pszPath)
{
    const bool bInteger = IsInteger(sFormat);
    ASSERT_EQ(codec.Bytes(), sFormat.sDescriptor.uBitsPerPixel / 8) << pszPath;
    for (uint32_t uSet = 0; uSet < kValueSets; ++uSet) {
        const KnownTexel sTexel = WriteAsDriver(sFormat, uSet, bInteger);
        EXPECT_TRUE(SameLanes(codec.Decode(sTexel.auBytes.data()), sTexel.sExpected, bInteger))
            << pszPath << " reading value set " << uSet;
        EXPECT_TRUE(WritesAsDriver(Written(codec, sTexel.sExpected), sTexel))
            << pszPath << " writing value set " << uSet;
    }
}

std::string Name(PixelFormat eFormat)
{
    return "format " + std::to_string(ToUnderlying(eFormat));
}

// Images of GL textures and of OpenCL: the driver's state words name a texture code and its selectors.
TEST(FormatAgreement, TextureWordsReadAsTheDriverWritesTexels)
{
    uint32_t uCompared = 0;
    for (uint32_t uNumber = 1; uNumber <= kLastFormat; ++uNumber) {
        const std::optional<DriverFormat> sFormat = ReadDriverFormat(uNumber);
        TextureStateWords sWords;
        // A clamped depth that neither library samples has a code of its own, which the stand-in does not model.
        if (!sFormat || !FindHWTextureFormat(sFormat->eFormat) || !IsPlainTexel(*sFormat) ||
            sFormat->eFormat == PixelFormat::D32FloatClamped)
            continue;
        ASSERT_TRUE(PackTextureStateWords({.ePixelFormat = sFormat->eFormat}, sWords)) << Name(sFormat->eFormat);

        SCOPED_TRACE(Name(sFormat->eFormat));
        const sim::TexelCodec codec = sim::TexelCodec::ForImage(sWords.auWord, IsInteger(*sFormat));
        ASSERT_TRUE(codec.IsValid()) << "the stand-in cannot read texture code 0x" << std::hex
                                     << hw::ImageWord0::Format.Get(sWords.auWord[0]);
        ExpectAgreement(*sFormat, codec, "texture words");
        ++uCompared;
    }
    EXPECT_GT(uCompared, 100u);
}

// Transfers, windows and presented pixels name the pixel format itself.
TEST(FormatAgreement, PixelFormatsReadAsTheDriverDescribesThem)
{
    uint32_t uCompared = 0;
    for (uint32_t uNumber = 1; uNumber <= kLastFormat; ++uNumber) {
        const std::optional<DriverFormat> sFormat = ReadDriverFormat(uNumber);
        if (!sFormat)
            continue;
        SCOPED_TRACE(Name(sFormat->eFormat));

        const sim::PixelFormatInfo* psInfo = sim::FindPixelFormat(sFormat->eFormat);
        PixelFormatBlockInfo sBlock;
        if (QAVPixFmtsGetBlockSizeInfo(sFormat->eFormat, sBlock)) {
            ASSERT_NE(psInfo, nullptr);
            EXPECT_EQ(psInfo->uBlockWidth, sBlock.uBlockWidth);
            EXPECT_EQ(psInfo->uBlockHeight, sBlock.uBlockHeight);
            EXPECT_EQ(psInfo->uBlockBytes, sBlock.uBytesPerBlock);
            continue;
        }
        if (psInfo && psInfo->uPlaneCount > 1) {
            EXPECT_EQ(psInfo->uPlaneCount, sFormat->sDescriptor.uPlaneCount);
            EXPECT_EQ(sFormat->sDescriptor.uBitsPerPixel, 12);
            continue;
        }

        // Every format that can be sampled or rendered into may be moved by the transfer queue.
        const bool bHandedOver = FindHWTextureFormat(sFormat->eFormat) || FindPBEFormat(sFormat->eFormat);
        if (!IsPlainTexel(*sFormat) || (!bHandedOver && !psInfo))
            continue;
        ASSERT_NE(psInfo, nullptr) << "the stand-in has no description";
        EXPECT_EQ(sim::BytesPerPixel(sFormat->eFormat), GetPixelFormatFlags(sFormat->eFormat).uBytesPerPixel);
        ExpectAgreement(*sFormat, sim::TexelCodec(sFormat->eFormat), "pixel format");
        ++uCompared;
    }
    EXPECT_GT(uCompared, 100u);
}

// A render target: the pack code of the emit words and the selectors of the state word.
class PBEAgreement : public testing::Test {
protected:
    static std::optional<PBEWords> WordsFor(PixelFormat eFormat)
    {
        const DrawableParams sParams{.eOrientation = SurfaceOrientation::BottomUp,
                                     .uWidth = 16,
                                     .uHeight = 16,
                                     .uStrideInBytes = 256,
                                     .uDevAddr = 0x10000,
                                     .ePixelFormat = eFormat,
                                     .eLayout = MemoryLayout::Linear};
        return WritePBEEmitState(sParams, {});
    }
};

TEST_F(PBEAgreement, RenderTargetsStoreAsTheDriverDescribesThem)
{
    uint32_t uCompared = 0;
    for (uint32_t uNumber = 1; uNumber <= kLastFormat; ++uNumber) {
        const std::optional<DriverFormat> sFormat = ReadDriverFormat(uNumber);
        const std::optional<PBEWords> sWords = sFormat ? WordsFor(sFormat->eFormat) : std::nullopt;
        // The pixel-output program moves alpha, luminance and intensity into the first channels itself.
        if (!sWords || !IsPlainTexel(*sFormat) || QAVPixFmtsGetDataType(sFormat->eFormat) > PixelFormatDataClass::RGBA)
            continue;
        SCOPED_TRACE(Name(sFormat->eFormat));

        std::optional<sim::TexelCodec> codec;
        try {
            codec = sim::PackCodec(sWords->uEmitWord1);
        } catch (const sim::DeviceFault&) {
            continue; // a pack code that the stand-in does not model faults whenever it is used
        }
        // The pixel back end only writes; what it wrote is read as a texture or as a pixel format, above.
        ASSERT_EQ(codec->Bytes(), sFormat->sDescriptor.uBitsPerPixel / 8);
        for (uint32_t uSet = 0; uSet < kValueSets; ++uSet) {
            const KnownTexel sTexel = WriteAsDriver(*sFormat, uSet, IsInteger(*sFormat));
            const sim::Colour afStored = sim::SelectChannels(sTexel.sExpected.Floats(), sWords->uState);
            EXPECT_TRUE(WritesAsDriver(Written(*codec, sim::Texel::FromFloats(afStored)), sTexel))
                << "storing value set " << uSet;
        }
        ++uCompared;
    }
    EXPECT_GT(uCompared, 20u);
}

// The formats that GL renders into are all modelled.
TEST_F(PBEAgreement, EveryFormatThatGLRendersIntoIsModelled)
{
    using enum PixelFormat;
    for (const PixelFormat eFormat : {RGBA8, BGRA8, ABGR8, ARGB8, RGBX8, BGRX8, BGR8, B5G6R5, B5G5R5A1, B4G4R4A4}) {
        const std::optional<PBEWords> sWords = WordsFor(eFormat);
        ASSERT_TRUE(sWords) << Name(eFormat);
        EXPECT_NO_THROW(sim::PackCodec(sWords->uEmitWord1)) << Name(eFormat);
    }
}

} // namespace
